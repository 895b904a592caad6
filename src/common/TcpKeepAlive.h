// TCP keep-alive on a client socket, so that a peer that vanished without a close frees its slot.
#pragma once

#include <chrono>

class TcpKeepAlive {
public:
    // A silent peer is probed after 10 s; three unanswered probes 5 s apart drop the
    // connection, so a vanished phone gives its slot back about 25 s after its last segment.
    static constexpr std::chrono::seconds kIdle{10};
    static constexpr std::chrono::seconds kInterval{5};
    static constexpr int kProbes = 3;

    // Enables keep-alive with the times above on a connected TCP socket. True when every option
    // was taken; on false the socket is still usable, only without (some of) the probing.
    static bool enable(int fd);
};
