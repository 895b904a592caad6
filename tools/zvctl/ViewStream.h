// One stream of the live view: plays it over TCP, keeps its newest whole frame as a picture with
// the time it came and the frame rate, and plays it afresh when it fails or falls silent (the box
// rebuilds its servers after a camera event).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gst/gst.h>

#include "GstPipeline.h"
#include "PngEncoder.h"
#include "StreamCatalog.h"
#include "codec/RawFrameDecoder.h"

namespace zvctl {

class ViewStream {
public:
    using Clock = std::chrono::steady_clock;

    ViewStream(const StreamEntry& stream, const std::string& address);
    ~ViewStream();
    ViewStream(const ViewStream&) = delete;
    ViewStream& operator=(const ViewStream&) = delete;

    // Takes what arrived since the last call without waiting, and turns the newest whole frame
    // into the picture.
    void poll(Clock::time_point now);

    const StreamEntry& stream() const { return mStream; }
    // The newest picture (grey or RGB); width 0 before the first frame.
    const Image& picture() const { return mPicture; }
    // Whole frames per second over the last two seconds.
    double fps(Clock::time_point now);
    // How long ago the shown frame arrived here; negative before the first.
    int64_t ageMs(Clock::time_point now) const;
    // Why nothing new is shown ("" while frames come and decode).
    const std::string& status() const { return mStatus; }

private:
    void start(Clock::time_point now);
    // One sample that arrived at `at`; true when it completed a frame.
    bool takePacket(GstSample* sample, Clock::time_point at);
    bool takeDecoded(GstSample* sample, Clock::time_point at);
    void render();
    bool decodeColourJpeg(const std::vector<uint8_t>& jpeg);

    StreamEntry mStream;
    std::string mUrl;
    bool mH264 = false;
    RawFrameDecoder mDecoder;
    void* mColourJpeg = nullptr;  // TurboJPEG handle for colour JPEG streams
    std::unique_ptr<GstPipeline> mPipeline;
    std::vector<uint8_t> mAssembling;  // the RTP payloads of the frame in progress
    bool mSynced = false;              // a frame end was seen, so the next payload starts a frame
    std::vector<uint8_t> mNewest;      // the newest whole frame not yet rendered
    Clock::time_point mNewestAt{};
    std::deque<Clock::time_point> mArrivals;
    Image mPicture;
    Clock::time_point mShownAt{};
    Clock::time_point mStartedAt{};
    Clock::time_point mLastData{};
    std::string mStatus;
};

}  // namespace zvctl
