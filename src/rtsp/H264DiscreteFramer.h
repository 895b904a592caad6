// Puts a start code in front of each NAL unit delivery so the H.264 payloader reads a byte stream.
#pragma once

#include <algorithm>
#include <iterator>
#include <memory>

#include "rtsp/LiveFrameDriver.h"

class H264DiscreteFramer : public LiveFrameDriver {
public:
    explicit H264DiscreteFramer(std::unique_ptr<LiveFrameDriver> source) : mSource(std::move(source)) {}

    unsigned deliver(uint8_t* to, unsigned maxSize, uint64_t& cameraTimeUs) override {
        static constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
        if (maxSize <= sizeof kStartCode) {
            return 0;
        }
        unsigned n = mSource->deliver(to + sizeof kStartCode, maxSize - sizeof kStartCode, cameraTimeUs);
        if (n == 0) {
            return 0;
        }
        std::copy(std::begin(kStartCode), std::end(kStartCode), to);
        return n + sizeof kStartCode;
    }

private:
    std::unique_ptr<LiveFrameDriver> mSource;
};
