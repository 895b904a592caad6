// Uevents from the kernel: a non-blocking NETLINK_KOBJECT_UEVENT socket on all groups.
#pragma once

#include <sys/socket.h>

#include "board_io/UeventSource.h"
#include "board_io/UniqueFd.h"

struct sockaddr_nl;

namespace board {

class NetlinkUeventSource : public UeventSource {
public:
    bool open() override;
    int fd() const override { return mSocket.get(); }
    // Messages that other processes send to the socket are dropped: only the kernel's count.
    ssize_t receive(char* buf, size_t len) override;
    void close() override { mSocket.reset(); }

    // Whether a datagram with this sender address came from the kernel (port id 0).
    static bool fromKernel(const sockaddr_nl& sender, socklen_t senderLen);

private:
    UniqueFd mSocket;
};

}  // namespace board
