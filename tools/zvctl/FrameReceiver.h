// Receives whole frames of one RTSP stream with GStreamer's rtspsrc over TCP.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zvctl {

struct Picture {
    std::vector<uint8_t> png;
    int width = 0;
    int height = 0;
};

class FrameReceiver {
public:
    // Raw-frame streams: the RTP payloads of each frame joined up to its marker (the frame in
    // progress at the start is skipped). Fewer than count on time-out; error says why when none.
    static std::vector<std::vector<uint8_t>> receiveRaw(const std::string& url, size_t count,
                                                        std::chrono::milliseconds timeout, std::string& error);
    // H.264 streams: decoded with openh264dec and encoded as PNG.
    static std::vector<Picture> receiveH264(const std::string& url, size_t count, std::chrono::milliseconds timeout,
                                            std::string& error);
};

}  // namespace zvctl
