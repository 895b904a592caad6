// The control-channel connection of a command: resolves the host, connects and explains failures.
#include "BoxConnection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include "Report.h"

namespace zvctl {

std::string BoxConnection::resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text));
    ::freeaddrinfo(found);
    return text;
}

int BoxConnection::open(const std::string& host, int port) {
    mAddress = resolve(host);
    if (mAddress.empty()) {
        return Report::error(kExitUsage, "cannot resolve host '" + host + "'; give an IPv4 address or a known name");
    }
    if (!mClient.connect(mAddress, port)) {
        return Report::error(kExitUnreachable, "cannot reach the control channel at " + mAddress + ":" +
                                                   std::to_string(port) +
                                                   "; check the address, the port (-p) and that the box is on");
    }
    mClient.setReplyTimeout(std::chrono::seconds(3));
    return kExitOk;
}

}  // namespace zvctl
