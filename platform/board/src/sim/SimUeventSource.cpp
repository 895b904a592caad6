// A uevent source fed by the simulator's channel instead of the kernel.
#include "board_io/SimUeventSource.h"

#include <sys/socket.h>

#include <cerrno>

#include "board_io/SimUeventChannel.h"

namespace board {

SimUeventSource::~SimUeventSource() {
    close();
}

// Reopening drops the previous pair and its subscription first.
bool SimUeventSource::open() {
    close();
    int fds[2];
    // Datagrams keep message boundaries, like netlink.
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        return false;
    }
    mRead.reset(fds[0]);
    mWrite.reset(fds[1]);
    // The channel sends into the write end, and this source reads the other end.
    SimUeventChannel::subscribe(mWrite.get());
    return true;
}

ssize_t SimUeventSource::receive(char* buf, size_t len) {
    if (!mRead.valid()) {
        return -1;
    }
    for (;;) {
        const ssize_t n = ::recv(mRead.get(), buf, len, 0);
        if (n >= 0) {
            return n;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Non-blocking, so no pending message returns 0, the same as an empty datagram.
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

void SimUeventSource::close() {
    if (mWrite.valid()) {
        // Unsubscribed before closing, so the channel, which sends under its lock, cannot write to
        // a closed or reused descriptor.
        SimUeventChannel::unsubscribe(mWrite.get());
    }
    mWrite.reset();
    mRead.reset();
}

}  // namespace board
