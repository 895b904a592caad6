// The discovery responder behind the ZV_NetDiscover functions: one UDP socket on the named
// interface, served by an owned thread that answers probes through the command callback.
#include "netdiscover/DiscoverResponder.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace netdiscover {

namespace {

// Query type and command numbers for the command callback; askCommand sends each of the three
// commands once per answer.
constexpr int kTypeCommand = 5;
constexpr int kSerialNumber = 300;
constexpr int kFirmwareVersion = 301;
constexpr int kDeviceKind = 302;

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// A UDP socket on the port, limited to one interface where the host allows it (arrivals are
// also filtered by interface index, so an unprivileged process gets the same effect).
int openSocket(const std::string& ifname, uint16_t port) {
    // Non-blocking, so a recvmsg after poll never stalls the serving thread.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    // Option failures are ignored; only a failed bind is reported.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
    ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, ifname.c_str(), static_cast<socklen_t>(ifname.size()));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The port actually bound, in host order, or 0 on error; it is needed when ZV_DISCOVER_PORT=0 lets
// the kernel choose.
uint16_t localPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 ? ntohs(addr.sin_port) : 0;
}

}  // namespace

// One responder per process, built on first use and shared by the C functions.
DiscoverResponder& DiscoverResponder::instance() {
    static DiscoverResponder responder;
    return responder;
}

DiscoverResponder::~DiscoverResponder() {
    stop();
}

// Sim builds map br-lan to ZV_SIM_LAN, or to lo when that is unset or empty; other names pass
// through.
std::string DiscoverResponder::resolveInterface(const std::string& name) {
#if ZV_PLATFORM_SIM
    if (name == "br-lan") {
        const char* lan = std::getenv("ZV_SIM_LAN");
        return (lan != nullptr && *lan != '\0') ? lan : "lo";
    }
#endif
    return name;
}

int DiscoverResponder::start(const char* interfaceName, const ZVC_EVENET_DISCOVER_CALLBACK_S_* callbacks) {
    std::lock_guard<std::mutex> lock(mLifecycle);
    if (mThread.joinable()) {
        return kAlreadyStarted;
    }
    if (callbacks == nullptr || callbacks->commandCallback == nullptr || interfaceName == nullptr) {
        return kBadCallbacks;
    }
    const std::string ifname = resolveInterface(interfaceName);
    mIfIndex = static_cast<int>(if_nametoindex(ifname.c_str()));
    // if_nametoindex returns 0 for an unknown name; names of IFNAMSIZ bytes or more are refused as
    // well.
    if (mIfIndex == 0 || ifname.size() >= IFNAMSIZ) {
        return kNoInterface;
    }
    mSocket = openSocket(ifname, DiscoverWire::port());
    // The eventfd lets stop wake the thread from its untimed poll; if either descriptor fails,
    // both are closed and nothing starts.
    mWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mSocket < 0 || mWake < 0) {
        closeFd(mSocket);
        closeFd(mWake);
        return kSocketError;
    }
    mCommand = callbacks->commandCallback;
    mContext = callbacks->first;
    mPort.store(localPort(mSocket));
    // Callback, context and port are set before the thread exists, so serve reads them without
    // locking.
    mThread = std::thread([this] { serve(); });
    return 0;
}

int DiscoverResponder::stop() {
    std::lock_guard<std::mutex> lock(mLifecycle);
    if (!mThread.joinable()) {
        return -1;
    }
    // A write of 1 makes the eventfd readable, which serve takes as the stop signal; the
    // descriptors are closed only after join, since the thread polls them.
    const uint64_t one = 1;
    (void)::write(mWake, &one, sizeof(one));
    mThread.join();
    closeFd(mSocket);
    closeFd(mWake);
    mPort.store(0);
    return 0;
}

// EINTR retries; any other poll error, or any event on the wake descriptor, ends the thread, and
// the wake check comes first so stop wins over waiting probes.
void DiscoverResponder::serve() {
    for (;;) {
        std::array<pollfd, 2> fds = {pollfd{mSocket, POLLIN, 0}, pollfd{mWake, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            handleDatagram();
        }
    }
}

}  // namespace netdiscover

namespace netdiscover {

// The callback is offered 127 bytes of a zeroed 128-byte buffer and strnlen stops at 127, so the
// text is at most 127 characters; a non-negative length the callback reports back shortens it
// further, e.g. "ABC123" with length 3 gives "ABC".
std::string DiscoverResponder::askCommand(int command) {
    std::array<char, 128> buffer{};
    ZVC_NETDISCOVER_QUERY_S query{};
    query.type = kTypeCommand;
    query.command = command;
    query.buffer = buffer.data();
    query.length = static_cast<int>(buffer.size() - 1);
    mCommand(mContext, &query);
    size_t length = strnlen(buffer.data(), buffer.size() - 1);
    if (query.length >= 0 && static_cast<size_t>(query.length) < length) {
        length = static_cast<size_t>(query.length);
    }
    return std::string(buffer.data(), length);
}

Identity DiscoverResponder::askIdentity() {
    return Identity{askCommand(kSerialNumber), askCommand(kFirmwareVersion), askCommand(kDeviceKind)};
}

void DiscoverResponder::handleDatagram() {
    // One byte beyond kMaxProbe, so a longer datagram cannot pass as a full-length one.
    std::array<char, DiscoverWire::kMaxProbe + 1> data{};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    sockaddr_in peer{};
    iovec iov{data.data(), data.size()};
    msghdr msg{};
    msg.msg_name = &peer;
    msg.msg_namelen = sizeof(peer);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    // MSG_TRUNC: the datagram's real length, so oversized ones are recognised and dropped.
    const ssize_t n = ::recvmsg(mSocket, &msg, MSG_TRUNC);
    if (n <= 0 || static_cast<size_t>(n) > DiscoverWire::kMaxProbe || (msg.msg_flags & MSG_TRUNC) != 0) {
        return;
    }
    // With IP_PKTINFO the kernel reports the arrival interface; a probe from any other interface
    // index is ignored.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            memcpy(&info, CMSG_DATA(c), sizeof(info));
            if (info.ipi_ifindex != mIfIndex) {
                return;  // arrived on another interface
            }
        }
    }
    if (!DiscoverWire::isProbe(data.data(), static_cast<size_t>(n))) {
        return;
    }
    // A client looking for boxes ends the pause.
    mPaused.store(false);
    // The identity is asked for anew for each probe, and the answer goes back to the probe's
    // source address and port.
    const std::string answer = DiscoverWire::answer(askIdentity());
    ::sendto(mSocket, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof(peer));
}

}  // namespace netdiscover
