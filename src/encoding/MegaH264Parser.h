// Frame parser for H.264 streams: one NAL unit per delivery, key frames split into SPS, PPS, slice.
#pragma once

#include <cstdint>
#include <memory>

#include "encoding/FrameParser.h"
#include "common/FpsMeter.h"

class MegaH264Parser : public FrameParser {
public:
    static constexpr int32_t kPendingCapacity = 2000000;
    static constexpr int32_t kMaxDelivery = 1500000;

    MegaH264Parser(FrameGetter getter, const SensorCfg& cfg, void* source);

    void parse(ParserOutput out) override;

    int32_t pendingLength() const { return mPendingLength; }

private:
    // Delivers one NAL unit of input (n > 4 bytes, starting with a start code).
    void deliver(const unsigned char* input, int32_t n, ParserOutput& out);
    void deliverKeyFrameStart(const unsigned char* input, int32_t n, ParserOutput& out);
    void deliverPps(const unsigned char* input, int32_t n, ParserOutput& out);
    // Keeps input[from, n) as the pending remainder (input may be the pending buffer itself).
    void keepRemainder(const unsigned char* input, int32_t from, int32_t n);

    std::unique_ptr<unsigned char[]> mPending;
    int32_t mPendingLength = 0;
    FpsMeter mFps;
};
