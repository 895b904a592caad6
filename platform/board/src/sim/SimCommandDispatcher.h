// Carries out one request of the simulator's control socket: camera, keys, battery, USB stick,
// SDK faults and the action log. Socket-free, so tests can drive it directly.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace board {

class SimCommandDispatcher {
public:
    // The reply for one request line, without escaping: "ok", "ok TEXT" or "error TEXT".
    // Key gestures block for their length unless stop is requested.
    static std::string handle(const std::string& line, std::stop_token stop);

private:
    using Words = std::vector<std::string>;

    static std::string camera(const Words& words);
    static std::string key(const Words& words, std::stop_token stop);
    static std::string battery(const Words& words);
    static std::string usb(const Words& words, const std::string& line);
    static std::string fault(const Words& words);
    static std::string actions(const Words& words);
};

}  // namespace board
