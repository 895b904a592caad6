// Test clients: a raw RTSP connection (with a chosen source address) and an rtspsrc frame receiver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One RTSP/TCP connection speaking plain requests.
class RawRtspConnection {
public:
    // Connects to 127.0.0.1:port from sourceAddress (another loopback address stands for another host),
    // with a socket receive buffer of receiveBuffer bytes when that is not 0.
    RawRtspConnection(int port, const std::string& sourceAddress = "127.0.0.1", int receiveBuffer = 0);
    ~RawRtspConnection();
    RawRtspConnection(const RawRtspConnection&) = delete;
    RawRtspConnection& operator=(const RawRtspConnection&) = delete;

    bool connected() const { return mFd >= 0; }
    // Sends METHOD url with the extra header lines and returns the whole response (headers and body),
    // or "" on time-out.
    std::string request(const std::string& method, const std::string& url, const std::string& headers = "");
    // The status code of a response, 0 if none.
    static int status(const std::string& response);
    // The value of a header of a response ("Session" without its parameters).
    static std::string header(const std::string& response, const std::string& name);
    // After a PLAY over TCP: reads interleaved packets of channel 0 and returns up to `count`
    // frames joined up to each RTP marker (the frame in progress at the first read is skipped).
    std::vector<struct ReceivedFrame> readInterleavedFrames(size_t count, int timeoutMs);
    void close();

private:
    int mFd = -1;
    int mCseq = 1;
    std::string mPending;  // interleaved bytes read but not yet used
    bool mSynced = false;  // a marker was seen, frames start whole
};

struct ReceivedFrame {
    std::vector<uint8_t> bytes;  // the payloads of one frame's packets, in order
    uint32_t rtpTimestamp = 0;
    uint8_t payloadType = 0;
    size_t packets = 0;
    size_t largestPacket = 0;
};

// Plays url with GStreamer's rtspsrc over TCP or UDP and returns `count` whole frames (RTP packets
// joined up to each marker; the frame in progress at the start is skipped). Fewer on time-out.
std::vector<ReceivedFrame> receiveFrames(const std::string& url, bool tcp, size_t count, int timeoutMs);
