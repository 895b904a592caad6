// Frame parser for H.264 streams: one NAL unit per delivery, key frames split into SPS, PPS, slice.
#pragma once

#include <cstdint>
#include <memory>

#include "encoding/FrameParser.h"
#include "common/FpsMeter.h"

class MegaH264Parser : public FrameParser {
public:
    static constexpr int32_t kMaxDelivery = 1500000;

    MegaH264Parser(FrameGetter getter, const SensorCfg& cfg, void* source);

    void parse(ParserOutput out) override;

    int32_t pendingLength() const { return mPendingLength; }

private:
    // Delivers one NAL unit of input (n > 4 bytes, starting with a start code); frame owns input.
    void deliver(const unsigned char* input, int32_t n, const std::shared_ptr<zv::Frame>& frame, ParserOutput& out);
    void deliverKeyFrameStart(const unsigned char* input, int32_t n, const std::shared_ptr<zv::Frame>& frame,
                              ParserOutput& out);
    void deliverPps(const unsigned char* input, int32_t n, const std::shared_ptr<zv::Frame>& frame,
                    ParserOutput& out);
    void deliverNal(const unsigned char* nal, int32_t size, const std::shared_ptr<zv::Frame>& frame,
                    ParserOutput& out);
    // Keeps input[from, n) as the pending remainder, inside the frame that holds it.
    void keepRemainder(const unsigned char* input, int32_t from, int32_t n, const std::shared_ptr<zv::Frame>& frame);
    void dropRemainder();

    std::shared_ptr<zv::Frame> mPendingFrame;
    const unsigned char* mPendingData = nullptr;
    int32_t mPendingLength = 0;
    FpsMeter mFps;
};
