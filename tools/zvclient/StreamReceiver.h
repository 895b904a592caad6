// Receives one stream of the box over RTSP (GStreamer's rtspsrc, over TCP) as whole frames:
// header, extension and pixels, RLE, grey JPEG and lossless depth decoded; H.264 as access units.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zvclient/StreamFrame.h"

namespace zvclient {

class StreamReceiver {
public:
    StreamReceiver();
    ~StreamReceiver();
    StreamReceiver(const StreamReceiver&) = delete;
    StreamReceiver& operator=(const StreamReceiver&) = delete;

    // The payload of a stream from its name ("depth/640_400_30_y16", "ir/640_400_30_rle"): IR RLE,
    // IR JPEG and lossless depth are decoded; H.264 is handed over as access units; the rest as
    // sent.
    static StreamPayload payloadFor(const std::string& streamName);
    // rtsp://address:port/streamName
    static std::string url(const std::string& address, int port, const std::string& streamName);
    // The port a stream kind ("depth", "ir", "ir_l", "ir_r", "color") is served on by default; 0
    // for an unknown kind.
    static int defaultPort(const std::string& kind);

    // Starts receiving; false with error() when the pipeline could not start.
    bool open(const std::string& url, StreamPayload payload);
    void close();
    // Waits up to wait for the next whole frame: 1 one received, 0 none yet, -1 the stream
    // failed (error() says why) or a frame did not decode.
    int next(StreamFrame& frame, std::chrono::milliseconds wait);
    std::string error() const;

private:
    class Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace zvclient
