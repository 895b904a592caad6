// Uevents from the kernel: a non-blocking NETLINK_KOBJECT_UEVENT socket on all groups.
#include "board_io/NetlinkUeventSource.h"

#include <linux/netlink.h>

#include <cerrno>
#include <cstdio>

namespace board {

bool NetlinkUeventSource::open() {
    UniqueFd sock(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT));
    if (!sock.valid()) {
        return false;
    }
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = 0;  // the kernel picks a free port id, so several sources can coexist
    addr.nl_groups = 0xFFFFFFFF;
    if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        return false;
    }
    mSocket = std::move(sock);
    return true;
}

bool NetlinkUeventSource::fromKernel(const sockaddr_nl& sender, socklen_t senderLen) {
    return senderLen == sizeof(sockaddr_nl) && sender.nl_family == AF_NETLINK && sender.nl_pid == 0;
}

ssize_t NetlinkUeventSource::receive(char* buf, size_t len) {
    if (!mSocket.valid()) {
        return -1;
    }
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderLen = sizeof(sender);
        const ssize_t n = ::recvfrom(mSocket.get(), buf, len, 0, reinterpret_cast<sockaddr*>(&sender), &senderLen);
        if (n >= 0) {
            // Any local process can address the socket; a forged "bind" must not start an upgrade.
            if (fromKernel(sender, senderLen)) {
                return n;
            }
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        if (errno == ENOBUFS) {
            continue;  // the kernel dropped messages for us; the next one is still good
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

}  // namespace board
