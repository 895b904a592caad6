// libFuzzer target: the H.264 parser on arbitrary sequences of camera frames.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "encoding/MegaH264Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::deque<std::shared_ptr<zv::Frame>> frames;
    bool bigFrameUsed = false;
    while (in.remaining_bytes() > 0 && frames.size() < 16) {
        std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
        if (!bigFrameUsed && in.ConsumeBool() && !bytes.empty()) {
            // At most one frame per input larger than one delivery, built from the fuzzed bytes.
            bigFrameUsed = true;
            const size_t target = MegaH264Parser::kMaxDelivery + in.ConsumeIntegralInRange<size_t>(0, 16);
            size_t filled = bytes.size();
            bytes.resize(target);
            while (filled < target) {
                const size_t chunk = std::min(filled, target - filled);
                std::memcpy(bytes.data() + filled, bytes.data(), chunk);
                filled += chunk;
            }
        }
        auto payload = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        frames.push_back(std::make_shared<zv::VideoFrame>(ZV_FMT_H264, 0, 0, in.ConsumeIntegral<uint32_t>(), 0,
                                                          payload));
    }
    FrameGetter getter = [&frames]() -> std::shared_ptr<zv::Frame> {
        if (frames.empty()) return nullptr;
        auto f = frames.front();
        frames.pop_front();
        return f;
    };
    MegaH264Parser parser(getter, SensorCfg().setStream("color").setFormat("h264"), nullptr);
    unsigned maxSize = MegaH264Parser::kMaxDelivery, frameSize = 0, truncated = 0, duration = 0;
    timeval pts{};
    for (int call = 0; call < 64 && (!frames.empty() || parser.pendingLength() > 0); ++call) {
        const int32_t pendingBefore = parser.pendingLength();
        FrameDelivery delivery;
        parser.parse({&delivery, &maxSize, &frameSize, &truncated, &pts, &duration});
        if (frameSize > MegaH264Parser::kMaxDelivery || frameSize != delivery.size()) std::abort();
        // Every delivered byte is read, so a view outside the frame's bytes is caught.
        volatile unsigned sum = 0;
        for (uint8_t byte : delivery.flatten()) sum = sum + byte;
        if (parser.pendingLength() < 0 || parser.pendingLength() > MegaH264Parser::kMaxDelivery) std::abort();
        // A remainder only ever shrinks, so it can never hold up the stream.
        if (pendingBefore > 0 && parser.pendingLength() >= pendingBefore) std::abort();
    }
    return 0;
}
