// TCP keep-alive on a client socket, so that a peer that vanished without a close frees its slot.
#include "common/TcpKeepAlive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

bool setInt(int fd, int level, int option, int value) {
    return setsockopt(fd, level, option, &value, sizeof value) == 0;
}

}  // namespace

bool TcpKeepAlive::enable(int fd) {
    bool ok = setInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(kIdle.count()));
    ok = setInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(kInterval.count())) && ok;
    ok = setInt(fd, IPPROTO_TCP, TCP_KEEPCNT, kProbes) && ok;
    // Switched on last, so that the first probe is already timed by the values above.
    return setInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1) && ok;
}
