// Turns the parser's NAL unit deliveries into Annex B access units for the H.264 payloader:
// parameter sets are held back and leave together with the slice that follows them, so the
// payloader knows both sets (and the SDP carries them) from the first buffer on.
#pragma once

#include <memory>

#include "rtsp/LiveFrameDriver.h"

class H264DiscreteFramer : public LiveFrameDriver {
public:
    explicit H264DiscreteFramer(std::unique_ptr<LiveFrameDriver> source) : mSource(std::move(source)) {}

    unsigned deliver(FrameDelivery& out, unsigned maxSize, uint64_t& cameraTimeUs) override;
    // A key frame (it leaves with its parameter sets) decodes alone; other slices need their past.
    bool lastStandsAlone() const override { return mLastStandsAlone; }

private:
    std::unique_ptr<LiveFrameDriver> mSource;
    // Until both parameter sets have passed, slices are dropped: the SDP is made from the first
    // buffer, and without them it would lack sprop-parameter-sets.
    bool mSeenSps = false;
    bool mSeenPps = false;
    bool mLastStandsAlone = false;
};
