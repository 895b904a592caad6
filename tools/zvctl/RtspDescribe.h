// One RTSP DESCRIBE over a fresh TCP connection: does the box serve this URL?
#pragma once

#include <chrono>
#include <string>

namespace zvctl {

class RtspDescribe {
public:
    // The parts of an rtsp://address:port/path URL; false when it is not one.
    static bool split(const std::string& url, std::string& address, int& port, std::string& path);

    // The response's status code (200 served, 404 no such stream); 0 when the port could not be
    // reached, -1 when it answered with something that is not RTSP or not in time.
    static int status(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(3));
};

}  // namespace zvctl
