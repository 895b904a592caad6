// The control-channel connection of a command: resolves the host, connects and explains failures.
#pragma once

#include <string>

#include "zvclient/ControlClient.h"

namespace zvctl {

class BoxConnection {
public:
    static constexpr int kControlPort = 8090;

    // The IPv4 address of a host name or dotted address; empty when it does not resolve.
    static std::string resolve(const std::string& host);

    // Connects to host:port; on failure prints the one-line error and returns kExitUnreachable
    // (or kExitUsage for a host that does not resolve); 0 when connected.
    int open(const std::string& host, int port);
    zvclient::ControlClient& client() { return mClient; }
    const std::string& address() const { return mAddress; }

private:
    zvclient::ControlClient mClient;
    std::string mAddress;
};

}  // namespace zvctl
