// Kernel object events (USB hot-plug) as a pollable source of raw uevent messages.
#pragma once

#include <sys/types.h>

#include <memory>

namespace board {

class UeventSource {
public:
    virtual ~UeventSource() = default;
    // Starts receiving; false when the source cannot be opened.
    virtual bool open() = 0;
    // Readable (poll/epoll) while a message waits; -1 when not open. Owned by the source.
    virtual int fd() const = 0;
    // Takes one waiting message (NUL-separated key=value strings) without blocking: its length,
    // 0 when none is waiting, -1 on error or when not open. Longer messages are truncated.
    virtual ssize_t receive(char* buf, size_t len) = 0;
    virtual void close() = 0;

    // The source of this build: the kernel's uevent netlink socket on the board, the
    // simulator's channel (SimUeventChannel) in sim builds. Not yet open.
    static std::unique_ptr<UeventSource> create();
};

}  // namespace board
