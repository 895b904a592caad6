// One raw RTSP client of the weak-link benchmark, living in the client namespace: DESCRIBE, SETUP
// (RTP interleaved on the RTSP connection, or to two UDP ports), PLAY, then the RTP packets joined
// into frames by timestamp and marker, every frame kept as a record with its fate.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "weak_link_fd.h"

class WeakLinkClient {
public:
    struct Options {
        int namespaceFd = -1;  // the sockets are created in this network namespace
        std::string host;
        int port = 0;
        std::string path;  // without the leading '/'
        bool udp = false;
        int receiveBuffer = 0;  // SO_RCVBUF of the RTSP connection, set before connecting; 0 keeps the default
        int udpPort = 0;        // UDP: the RTP port (even), RTCP on the next one
    };
    struct Frame {
        int64_t doneUs = 0;     // wall clock when it was known finished
        bool complete = false;  // every packet arrived
        bool numbered = false;  // its first packet arrived, so its header was read
        uint64_t number = 0;    // frame number from the header
        uint64_t cameraMs = 0;  // camera timestamp from the header
        double staleMs = 0;     // arrival wall time of its end minus camera timestamp, for numbered frames
        uint64_t bytes = 0;     // RTP payload bytes that arrived
        uint32_t packets = 0;   // packets that arrived
        uint32_t lost = 0;      // packets missing in the sequence numbers before and inside it
    };

    explicit WeakLinkClient(Options options);
    // Stops and joins the thread.
    ~WeakLinkClient();
    WeakLinkClient(const WeakLinkClient&) = delete;
    WeakLinkClient& operator=(const WeakLinkClient&) = delete;

    // Starts the thread that connects, plays and receives until stop.
    void start();
    // Reading pauses between these wall-clock times (microseconds); callable while running.
    void stall(int64_t beginUs, int64_t endUs);
    // Ends the session (TEARDOWN, bounded) and joins the thread.
    void stop();

    // Frames finished so far, whole or not; callable while running.
    uint64_t frames() const { return mFrameCount.load(); }
    // After stop: "" or what went wrong, and every frame in the order it finished.
    const std::string& error() const { return mError; }
    const std::vector<Frame>& records() const { return mRecords; }
    std::string url() const;

private:
    void run();
    bool play();
    // Sends a request and waits up to waitMs for a 200 response; packets arriving meanwhile are used.
    bool request(const std::string& method, const std::string& url, const std::string& headers, int waitMs,
                 std::string& response);
    // One wait of up to timeoutMs and one read from the RTSP connection; interleaved packets go to
    // packet(), a whole response to `response` when given. False when the connection ended.
    bool readRtsp(int timeoutMs, std::string* response);
    void parseRtsp(std::string* response, int64_t nowUs);
    void receiveInterleaved();
    void receiveUdp();
    bool stalled() const;
    void packet(const uint8_t* data, size_t size, int64_t nowUs);
    void finish(bool complete, int64_t nowUs);

    const Options mOptions;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<int64_t> mStallBeginUs{0};
    std::atomic<int64_t> mStallEndUs{0};
    std::atomic<uint64_t> mFrameCount{0};

    // Touched only by the thread until it is joined.
    WeakLinkFd mRtsp;
    WeakLinkFd mRtp;
    WeakLinkFd mRtcp;
    int mCseq = 1;
    std::string mSession;
    std::vector<uint8_t> mInput;  // RTSP connection bytes not yet parsed, from mInputBegin
    size_t mInputBegin = 0;
    bool mSynced = false;  // a marker was seen: frames from here on start with their first packet
    bool mHaveSequence = false;
    bool mHaveRtpTime = false;
    uint32_t mLastRtpTime = 0;  // of the last packet taken
    uint16_t mNextSequence = 0;
    bool mBuilding = false;
    uint32_t mRtpTime = 0;
    Frame mCurrent;
    std::string mError;
    std::vector<Frame> mRecords;
};
