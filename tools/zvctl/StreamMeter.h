// Plays one RTSP stream over TCP and counts the whole frames that arrive: the frame rate a client
// actually gets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include <gst/app/gstappsink.h>

#include "GstPipeline.h"
#include "StreamCatalog.h"

namespace zvctl {

struct MeterWindow {
    uint64_t frames = 0;
    double seconds = 0;  // 0 until the first frame arrived
    double rate() const { return seconds > 0 ? static_cast<double>(frames) / seconds : 0; }
};

class StreamMeter {
public:
    using Clock = std::chrono::steady_clock;

    StreamMeter(const StreamEntry& stream, const std::string& address);
    StreamMeter(const StreamMeter&) = delete;
    StreamMeter& operator=(const StreamMeter&) = delete;

    // Connects and starts playing; frames are counted on GStreamer's streaming thread.
    bool start();
    // Frames completed since the previous call. The first window starts at the first frame (which
    // is not counted), so connecting and buffering do not lower the rate.
    MeterWindow take(Clock::time_point now);
    // Why the stream stopped or never started; "" while it plays. A stream whose frames stopped
    // for 3 s counts as stopped: after a camera event the box rebuilds its servers, and the old
    // connection may stay open without frames.
    std::string error();
    const StreamEntry& stream() const { return mStream; }
    const std::string& url() const { return mUrl; }

private:
    static GstFlowReturn onSample(GstAppSink* sink, gpointer self);

    StreamEntry mStream;
    std::string mUrl;
    // Written by the streaming thread, read by take().
    std::atomic<uint64_t> mFrames{0};
    std::atomic<int64_t> mFirstFrameNs{0};  // steady-clock time of the first frame, 0 before it
    std::atomic<int64_t> mLastSampleNs{0};  // steady-clock time of the last sample
    Clock::time_point mWindowStart{};       // take()'s own; unset until the first window
    // Last: stopped (which joins its streaming threads) before the counters above go away.
    GstPipeline mPipeline;
};

}  // namespace zvctl
