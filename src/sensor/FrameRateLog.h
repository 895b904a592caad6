// Per-sensor-class frame counter with the periodic frame-rate line.
#pragma once

#include <cstdint>
#include <memory>

#include "common/FpsMeter.h"

class FrameRateLog {
public:
    // text: printed directly before the rate ("rgb sensor FPS").
    explicit FrameRateLog(const char* text) : mText(text) {}

    // Counts one queued frame: updates the rate and prints it on counter values divisible by 300;
    // the counter wraps to 0 after 1801. Returns true when the line was printed.
    // Called only from the frame thread of the class's one active stream.
    bool count();
    int32_t counter() const { return mCounter; }

private:
    const char* mText;
    int32_t mCounter = 0;
    std::unique_ptr<FpsMeter> mMeter;  // created with the first frame
};
