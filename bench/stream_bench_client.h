// One RTSP client of the stream benchmark: rtspsrc over TCP into an appsink, counting RTP frames.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class StreamBenchClient {
public:
    // What the client learns from the packets of one frame.
    enum class Timing {
        Header,    // the camera timestamp (ms) at byte 10 of the frame's first packet
        Rtp,       // the RTP timestamp at 90 kHz, relative to the stream's fastest frame
        None,      // count only
    };
    struct Result {
        double framesPerSecond = 0;
        double bytesPerSecond = 0;
        double latencyP50Ms = 0;
        double latencyP99Ms = 0;
        double latencyMinMs = 0;
        uint64_t frames = 0;
    };

    // recordFrames: how many whole frames to keep (after the first second) for a reference server.
    StreamBenchClient(std::string url, Timing timing, size_t recordFrames, bool recordH264);
    ~StreamBenchClient();
    StreamBenchClient(const StreamBenchClient&) = delete;
    StreamBenchClient& operator=(const StreamBenchClient&) = delete;

    // Sets the pipeline playing; false when it cannot be built.
    bool start();
    // Frames completely received so far.
    uint64_t frames() const { return mFrames.load(); }
    // Counts only frames completed inside [begin, end) (wall-clock microseconds).
    void setWindow(int64_t beginUs, int64_t endUs);
    Result result() const;
    // The recorded frames (raw RTP payloads, or H.264 access units when recordH264 was set).
    std::vector<std::vector<uint8_t>> recorded() const;
    const std::string& url() const { return mUrl; }

private:
    static GstFlowReturn onRtp(GstElement* sink, gpointer self);
    static GstFlowReturn onAccessUnit(GstElement* sink, gpointer self);
    void packet(GstBuffer* buffer, int64_t nowUs);
    void frameDone(uint32_t rtpTime, int64_t nowUs);
    void keep(std::vector<uint8_t> frame);

    std::string mUrl;
    Timing mTiming;
    size_t mRecordFrames;
    bool mRecordH264;
    GstElement* mPipeline = nullptr;

    // Touched only on the appsink's streaming thread until stop, then read under mMutex.
    bool mFrameStart = true;
    bool mRecordingFrame = false;  // decided at a frame's first packet, so no frame is kept from its middle
    uint64_t mCameraMs = 0;
    uint64_t mFrameBytes = 0;
    std::vector<uint8_t> mPartial;
    uint32_t mRtpLast = 0;
    int64_t mRtpUnwrapped = 0;  // 90 kHz ticks since the first frame
    std::atomic<int64_t> mFirstFrameUs{0};  // also read by the H.264 recording branch

    mutable std::mutex mMutex;
    std::atomic<uint64_t> mFrames{0};
    int64_t mBeginUs = INT64_MAX;
    int64_t mEndUs = INT64_MAX;
    uint64_t mWindowFrames = 0;
    uint64_t mWindowBytes = 0;
    std::vector<double> mLatencies;  // ms; for Rtp timing: arrival minus camera-relative time
    std::vector<std::vector<uint8_t>> mRecorded;
};
