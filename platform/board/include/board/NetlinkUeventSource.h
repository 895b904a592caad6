// Uevents from the kernel: a non-blocking NETLINK_KOBJECT_UEVENT socket on all groups.
#pragma once

#include "board/UeventSource.h"
#include "board/UniqueFd.h"

namespace board {

class NetlinkUeventSource : public UeventSource {
public:
    bool open() override;
    int fd() const override { return mSocket.get(); }
    ssize_t receive(char* buf, size_t len) override;
    void close() override { mSocket.reset(); }

private:
    UniqueFd mSocket;
};

}  // namespace board
