// Keep-alive settings that a client socket gets.
#include "common/TcpKeepAlive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "board_io/UniqueFd.h"

namespace {

// Returns -1 when getsockopt fails, and the EXPECT records the failure.
int option(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, name, &value, &length), 0);
    return value;
}

TEST(TcpKeepAlive, ProbesAfterTenSilentSecondsThreeTimesFiveSecondsApart) {
    board::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(socket.valid());
    // A fresh socket starts with keep-alive off, so the check after enable shows that enable
    // turned it on.
    ASSERT_EQ(option(socket.get(), SOL_SOCKET, SO_KEEPALIVE), 0);
    ASSERT_TRUE(TcpKeepAlive::enable(socket.get()));
    EXPECT_NE(option(socket.get(), SOL_SOCKET, SO_KEEPALIVE), 0);
    // With an idle time of 10 s, probes 5 s apart and 3 probes, a silent dead peer is given up on
    // about 10 + 3 × 5 = 25 s after the last traffic.
    EXPECT_EQ(option(socket.get(), IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(option(socket.get(), IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(socket.get(), IPPROTO_TCP, TCP_KEEPCNT), 3);
}

TEST(TcpKeepAlive, ReportsASocketItCannotSet) {
    // dup of stdin is an open descriptor but not a socket, and -1 is no descriptor at all. enable
    // must return false for both.
    board::UniqueFd notASocket(::dup(STDIN_FILENO));
    EXPECT_FALSE(TcpKeepAlive::enable(notASocket.get()));
    EXPECT_FALSE(TcpKeepAlive::enable(-1));
}

}  // namespace
