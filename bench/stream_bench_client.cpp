// One RTSP client of the stream benchmark: rtspsrc over TCP into an appsink, counting RTP frames.
#include "stream_bench_client.h"

#include <gst/app/gstappsink.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <algorithm>
#include <cstring>

namespace {

// Both recording paths measure this delay from mFirstFrameUs, the wall time of the first completed
// frame. As a result, nothing is kept until one whole frame has arrived and a further second has
// passed.
constexpr int64_t kRecordAfterUs = 1000000;  // skip the first second before keeping frames

// Gives wall-clock microseconds, the same scale as the bounds given to setWindow, so arrival times
// compare with them directly.
int64_t wallUs() { return g_get_real_time(); }

// Reads little-endian: bytes are folded from p[7] down to p[0], so p[0] lands in the lowest byte.
// For example, bytes 01 00 00 00 00 00 00 00 give 1. The caller must guarantee eight readable
// bytes.
uint64_t readLe64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Sorts a copy, so the caller's order is untouched. The index is rounded to the nearest rank. With
// 5 values, p=0.99 gives 0.99*4+0.5=4.46, so index 4 (the largest), and p=0.5 gives 2.5, so index
// 2 (the median). Empty input yields 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace

StreamBenchClient::StreamBenchClient(std::string url, Timing timing, size_t recordFrames, bool recordH264)
    : mUrl(std::move(url)), mTiming(timing), mRecordFrames(recordFrames), mRecordH264(recordH264) {}

StreamBenchClient::~StreamBenchClient() {
    if (mPipeline != nullptr) {
        // Moving to NULL first stops the pipeline's streaming threads, so no appsink callback runs
        // with a dangling self after destruction.
        gst_element_set_state(mPipeline, GST_STATE_NULL);
        gst_object_unref(mPipeline);
    }
}

bool StreamBenchClient::start() {
    // latency=0: packets arrive in order over TCP, so the jitter buffer has nothing to reorder.
    std::string description = "rtspsrc location=" + mUrl + " protocols=tcp latency=0 ! ";
    if (mRecordH264) {
        // A queue gives the H.264 branch its own streaming thread. That is why onAccessUnit and
        // onRtp can run at the same time, and why mFirstFrameUs is atomic.
        description += "tee name=t ! appsink name=rtp sync=false async=false t. ! queue ! rtph264depay ! "
                       "video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=au sync=false async=false";
    } else {
        description += "appsink name=rtp sync=false";
    }
    GError* error = nullptr;
    mPipeline = gst_parse_launch(description.c_str(), &error);
    // Any error fails start, even one gst_parse_launch could recover from.
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    GstElement* rtp = gst_bin_get_by_name(GST_BIN(mPipeline), "rtp");
    GstAppSinkCallbacks callbacks{};
    // A captureless lambda converts to the plain function pointer appsink expects; `this` comes
    // back as self.
    callbacks.new_sample = [](GstAppSink* sink, gpointer self) { return onRtp(GST_ELEMENT(sink), self); };
    gst_app_sink_set_callbacks(GST_APP_SINK(rtp), &callbacks, this, nullptr);
    // gst_bin_get_by_name returned a new reference; the pipeline still holds the sink.
    gst_object_unref(rtp);
    if (mRecordH264) {
        GstElement* au = gst_bin_get_by_name(GST_BIN(mPipeline), "au");
        GstAppSinkCallbacks auCallbacks{};
        auCallbacks.new_sample = [](GstAppSink* sink, gpointer self) { return onAccessUnit(GST_ELEMENT(sink), self); };
        gst_app_sink_set_callbacks(GST_APP_SINK(au), &auCallbacks, this, nullptr);
        gst_object_unref(au);
    }
    // A live source may report ASYNC here, so only FAILURE counts as failure.
    return gst_element_set_state(mPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

GstFlowReturn StreamBenchClient::onRtp(GstElement* sink, gpointer self) {
    // Arrival is stamped before pulling, so the pull adds nothing to the measured latency.
    const int64_t now = wallUs();
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (sample == nullptr) {
        return GST_FLOW_EOS;
    }
    static_cast<StreamBenchClient*>(self)->packet(gst_sample_get_buffer(sample), now);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn StreamBenchClient::onAccessUnit(GstElement* sink, gpointer self) {
    auto* client = static_cast<StreamBenchClient*>(self);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (sample == nullptr) {
        return GST_FLOW_EOS;
    }
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    // mFirstFrameUs is set by frameDone on the RTP thread. The access unit is copied out because
    // the mapped bytes are valid only until unmap.
    if (client->mFirstFrameUs != 0 && wallUs() > client->mFirstFrameUs + kRecordAfterUs &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        client->keep(std::vector<uint8_t>(map.data, map.data + map.size));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void StreamBenchClient::packet(GstBuffer* buffer, int64_t nowUs) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (buffer == nullptr || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
        return;
    }
    const auto* payload = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
    const guint size = gst_rtp_buffer_get_payload_len(&rtp);
    // Bytes 10 to 17 of a frame's first packet must all lie inside the payload, so at least 18
    // bytes are needed. A shorter first packet leaves the previous frame's camera time in place.
    if (mFrameStart && mTiming == Timing::Header && size >= 18) {
        mCameraMs = readLe64(payload + 10);
    }
    if (mFrameStart) {
        // With H.264 recording, payloads are not gathered here; onAccessUnit keeps the access
        // units instead.
        mRecordingFrame = !mRecordH264 && mFirstFrameUs != 0 && nowUs > mFirstFrameUs + kRecordAfterUs;
    }
    mFrameStart = false;
    mFrameBytes += size;
    if (mRecordingFrame) {
        mPartial.insert(mPartial.end(), payload, payload + size);
    }
    const bool marker = gst_rtp_buffer_get_marker(&rtp);
    // Marker and timestamp are read before unmap, after which rtp is no longer valid.
    const uint32_t rtpTime = gst_rtp_buffer_get_timestamp(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    if (marker) {
        frameDone(rtpTime, nowUs);
    }
}

void StreamBenchClient::frameDone(uint32_t rtpTime, int64_t nowUs) {
    const double nowMs = static_cast<double>(nowUs) / 1000.0;
    double latency = 0;
    if (mTiming == Timing::Header) {
        latency = nowMs - static_cast<double>(mCameraMs);
    } else if (mTiming == Timing::Rtp) {
        // Arrival minus the frame's camera time since the first frame; the minimum is taken off later.
        if (mFirstFrameUs != 0) {
            // Casting the unsigned difference to int32 yields the signed step even across a wrap.
            // For example, last 0xFFFFFFF0 and now 0x00000010 gives +32. The first frame skips
            // this and stays at tick 0.
            mRtpUnwrapped += static_cast<int32_t>(rtpTime - mRtpLast);
        }
        mRtpLast = rtpTime;
        // At 90 kHz there are 90 ticks per ms, so 270000 ticks is 3000 ms. The constant offset
        // between the two clocks stays in until result() removes it.
        latency = nowMs - static_cast<double>(mRtpUnwrapped) / 90.0;
    }
    if (mFirstFrameUs == 0) {
        mFirstFrameUs.store(nowUs);
    }
    std::vector<uint8_t> frame;
    frame.swap(mPartial);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Both bounds start at INT64_MAX, so no frame counts before setWindow. The window is
        // half-open.
        if (nowUs >= mBeginUs && nowUs < mEndUs) {
            ++mWindowFrames;
            mWindowBytes += mFrameBytes;
            if (mTiming != Timing::None) {
                mLatencies.push_back(latency);
            }
        }
    }
    if (!frame.empty()) {
        keep(std::move(frame));
    }
    mFrameBytes = 0;
    mFrameStart = true;
    mFrames.fetch_add(1);
}

// Called from both streaming threads, hence the lock. Frames beyond mRecordFrames are dropped, and
// a count of 0 keeps none.
void StreamBenchClient::keep(std::vector<uint8_t> frame) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRecorded.size() < mRecordFrames) {
        mRecorded.push_back(std::move(frame));
    }
}

void StreamBenchClient::setWindow(int64_t beginUs, int64_t endUs) {
    std::lock_guard<std::mutex> lock(mMutex);
    mBeginUs = beginUs;
    mEndUs = endUs;
}

StreamBenchClient::Result StreamBenchClient::result() const {
    std::lock_guard<std::mutex> lock(mMutex);
    Result r;
    // With no window set, INT64_MAX minus INT64_MAX is 0 seconds, so both rates report 0.
    const double seconds = static_cast<double>(mEndUs - mBeginUs) / 1e6;
    r.frames = mWindowFrames;
    r.framesPerSecond = seconds > 0 ? static_cast<double>(mWindowFrames) / seconds : 0;
    r.bytesPerSecond = seconds > 0 ? static_cast<double>(mWindowBytes) / seconds : 0;
    std::vector<double> latencies = mLatencies;
    if (mTiming == Timing::Rtp && !latencies.empty()) {
        // Only the fastest frame's latency is subtracted. For example, 105, 110 and 130 become 0,
        // 5 and 25. Header latencies are absolute and stay as measured.
        const double fastest = *std::min_element(latencies.begin(), latencies.end());
        for (double& l : latencies) {
            l -= fastest;
        }
    }
    r.latencyP50Ms = percentile(latencies, 0.50);
    r.latencyP99Ms = percentile(latencies, 0.99);
    r.latencyMinMs = percentile(latencies, 0.0);
    return r;
}

std::vector<std::vector<uint8_t>> StreamBenchClient::recorded() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Returns a copy under the lock, so the caller may use it while recording goes on.
    return mRecorded;
}
