// Finds boxes on the network with the discovery probe, and sends the probe that gets a paused box
// answering again.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zvclient {

// One box's answer to the probe: where it came from and the identity it gave.
struct DiscoveredBox {
    std::string address;  // dotted IPv4
    std::string serial;
    std::string firmware;
    std::string kind;
};

class Discovery {
public:
    // The UDP port boxes listen on: ZV_DISCOVER_PORT when it holds a port number, else 18090.
    static uint16_t port();
    // Whether text is a dotted IPv4 address a probe can go to.
    static bool validAddress(const std::string& text);
    // Sends one probe to address (a box's, or 255.255.255.255 for every box on the network) and
    // collects the identity answers that arrive within timeout. Empty when none came, or when the
    // probe could not be sent: then error (when given) says why, else it is left empty.
    static std::vector<DiscoveredBox> find(const std::string& address, uint16_t port,
                                           std::chrono::milliseconds timeout, std::string* error = nullptr);
    // Sends one probe without waiting for answers; false when it could not be sent.
    static bool probe(const std::string& address, uint16_t port);
};

}  // namespace zvclient
