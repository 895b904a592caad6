// Finds boxes on the network with the discovery probe.
#include "zvclient/Discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "netdiscover/DiscoverWire.h"

namespace zvclient {

namespace {

using netdiscover::DiscoverWire;

// A UDP socket that may send to the broadcast address; closed when it goes away.
class ProbeSocket {
public:
    ProbeSocket() : mFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        const int on = 1;
        if (mFd >= 0 && ::setsockopt(mFd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
            ::close(mFd);
            mFd = -1;
        }
    }
    ~ProbeSocket() {
        if (mFd >= 0) ::close(mFd);
    }
    ProbeSocket(const ProbeSocket&) = delete;
    ProbeSocket& operator=(const ProbeSocket&) = delete;

    int fd() const { return mFd; }

    // "" once the probe is on its way, else what went wrong.
    std::string send(const std::string& address, uint16_t port) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        // The address is checked before the socket, so a malformed address is reported even when
        // no socket could be opened.
        if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return "'" + address + "' is not an IPv4 address";
        if (mFd < 0) return "cannot open a UDP socket for the probe";
        const std::string probe = DiscoverWire::probe();
        // The probe goes out as one datagram; only a failing sendto is reported.
        if (::sendto(mFd, probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) < 0) {
            return "cannot send the probe to " + address;
        }
        return "";
    }

private:
    int mFd;
};

}  // namespace

uint16_t Discovery::port() { return DiscoverWire::port(); }

bool Discovery::validAddress(const std::string& text) {
    in_addr parsed{};
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

std::vector<DiscoveredBox> Discovery::find(const std::string& address, uint16_t port, std::chrono::milliseconds timeout,
                                           std::string* error) {
    std::vector<DiscoveredBox> boxes;
    ProbeSocket socket;
    const std::string failure = socket.send(address, port);
    // error receives the failure text, or the empty string on success, so a string reused from an
    // earlier call is overwritten either way.
    if (error != nullptr) *error = failure;
    if (!failure.empty()) return boxes;
    // The same socket stays open while answers are collected; each answer is appended in the order
    // receiveAnswers reports it, its serial, firmware and kind passed through clean, with no
    // de-duplication here.
    DiscoverWire::receiveAnswers(socket.fd(), static_cast<long>(timeout.count()),
                                 [&](const std::string& from, const netdiscover::Identity& identity) {
                                     boxes.push_back({from, DiscoverWire::clean(identity.serial),
                                                      DiscoverWire::clean(identity.firmware),
                                                      DiscoverWire::clean(identity.kind)});
                                 });
    return boxes;
}

bool Discovery::probe(const std::string& address, uint16_t port) {
    // A temporary socket sends the probe and is closed at the end of the statement, so any answers
    // are never read.
    return ProbeSocket().send(address, port).empty();
}

}  // namespace zvclient
