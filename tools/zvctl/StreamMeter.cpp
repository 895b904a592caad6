// Plays one RTSP stream over TCP and counts the whole frames that arrive: the frame rate a client
// actually gets.
#include "StreamMeter.h"

#include <gst/rtp/gstrtpbuffer.h>

namespace zvctl {

namespace {

// Raw-frame payloads mark the last packet of each frame. H.264 is counted as the depayloader's
// access units, since the camera's parameter sets travel as packets of their own.
const char* kRawPipeline = "rtspsrc name=src protocols=tcp latency=0 ! appsink name=sink sync=false";
// alignment=au makes each appsink sample one whole access unit, so onSample() counts every sample
// of this pipeline as a frame.
const char* kH264Pipeline = "rtspsrc name=src protocols=tcp latency=0 ! rtph264depay ! "
                            "video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=sink sync=false";

// A buffer that does not map as RTP counts as not ending a frame.
bool endsFrame(GstBuffer* buffer) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return false;
    const bool marker = gst_rtp_buffer_get_marker(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    return marker;
}

constexpr int64_t kSilenceNs = 3'000'000'000;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(StreamMeter::Clock::now().time_since_epoch()).count();
}

}  // namespace

// The pipeline is chosen by codec, then its source is pointed at the stream's URL.
StreamMeter::StreamMeter(const StreamEntry& stream, const std::string& address)
    : mStream(stream), mUrl(stream.url(address)), mPipeline(stream.codec == "h264" ? kH264Pipeline : kRawPipeline) {
    mPipeline.setString("src", "location", mUrl);
}

// Without a sink element nothing is played; the callback is installed before play() so that no
// early sample is missed.
bool StreamMeter::start() {
    GstElement* sink = mPipeline.element("sink");
    if (sink == nullptr) return false;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &StreamMeter::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    return mPipeline.play();
}

GstFlowReturn StreamMeter::onSample(GstAppSink* sink, gpointer self) {
    auto* meter = static_cast<StreamMeter*>(self);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) return GST_FLOW_EOS;
    // Every sample refreshes the last-sample time, including packets in the middle of a frame, so
    // error()'s silence check sees any traffic.
    meter->mLastSampleNs.store(nowNs());
    const bool whole = meter->mStream.codec == "h264" || endsFrame(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    if (!whole) return GST_FLOW_OK;
    int64_t none = 0;
    // The first whole frame only sets mFirstFrameNs (compare-exchange from 0) and is not counted;
    // every later one adds 1.
    if (!meter->mFirstFrameNs.compare_exchange_strong(none, nowNs())) meter->mFrames.fetch_add(1);
    return GST_FLOW_OK;
}

std::string StreamMeter::error() {
    std::string text = mPipeline.error();
    const int64_t last = mLastSampleNs.load();
    // Silence counts only after a first frame, so a stream that never delivered one stays ""
    // unless the pipeline itself reports an error.
    if (text.empty() && mFirstFrameNs.load() != 0 && nowNs() - last > kSilenceNs) text = "no frames for 3 s";
    return text;
}

// Before the first frame this returns an empty window. For example, a first frame at 1.0 s and a
// call at 2.0 s with 29 frames gives a rate of 29/s; each later window starts at the previous
// call's `now`.
MeterWindow StreamMeter::take(Clock::time_point now) {
    const int64_t first = mFirstFrameNs.load();
    if (first == 0) return {};
    if (mWindowStart == Clock::time_point{}) mWindowStart = Clock::time_point(std::chrono::nanoseconds(first));
    MeterWindow w;
    w.frames = mFrames.exchange(0);
    w.seconds = std::chrono::duration<double>(now - mWindowStart).count();
    mWindowStart = now;
    return w;
}

}  // namespace zvctl
