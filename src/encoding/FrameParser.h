// A frame parser turns one camera frame into one delivery for the RTP side.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "common/SensorCfg.h"
#include "codec/FrameDelivery.h"
#include "zv/ZvSdk.hpp"

// Returns the next camera frame, or empty when none arrived in time.
using FrameGetter = std::function<std::shared_ptr<zv::Frame>()>;

// Where parse puts one delivery; every member points into the live source's delivery state.
// The delivery arrives empty; payload bytes are referenced, not copied, wherever they can be.
struct ParserOutput {
    FrameDelivery* delivery;
    unsigned* maxSize;
    unsigned* frameSize;  // the delivery's size; 0: nothing delivered
    unsigned* numTruncatedBytes;
    struct timeval* presentationTime;
    unsigned* durationInMicroseconds;
};

class FrameParser {
public:
    // source: the live source that owns the parser; kept, never used by the parsers.
    FrameParser(FrameGetter getter, const SensorCfg& cfg, void* source)
        : mGetter(std::move(getter)), mCfg(cfg), mSource(source) {}
    virtual ~FrameParser() = default;
    FrameParser(const FrameParser&) = delete;
    FrameParser& operator=(const FrameParser&) = delete;

    // Fills one delivery; called on the stream's thread, once per frame.
    virtual void parse(ParserOutput out) = 0;

protected:
    FrameGetter mGetter;
    SensorCfg mCfg;
    void* mSource;
};

using ParserCreator =
    std::function<std::shared_ptr<FrameParser>(FrameGetter getter, const SensorCfg& cfg, void* source)>;
