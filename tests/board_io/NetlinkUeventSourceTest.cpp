// The kernel uevent socket: opened non-blocking, empty reads, and only the kernel as sender.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "board_io/NetlinkUeventSource.h"
#include "board_io/UniqueFd.h"

namespace {

// fromKernel accepts a sender only if its address is a full-length AF_NETLINK address with port id
// 0.
TEST(NetlinkUeventSourceTest, SenderMustBeTheKernel) {
    struct Case {
        const char* name;
        sa_family_t family;
        uint32_t pid;
        socklen_t len;
        bool accepted;
    };
    const Case cases[] = {
        {"kernel", AF_NETLINK, 0, sizeof(sockaddr_nl), true},
        {"process", AF_NETLINK, 4242, sizeof(sockaddr_nl), false},
        {"other family", AF_UNIX, 0, sizeof(sockaddr_nl), false},
        {"short address", AF_NETLINK, 0, 4, false},
        {"no address", AF_NETLINK, 0, 0, false},
    };
    for (const Case& c : cases) {
        sockaddr_nl sender{};
        sender.nl_family = c.family;
        sender.nl_pid = c.pid;
        // A process sender such as nl_pid 4242 is rejected, and so is a length of 4 or 0, which is
        // too short to hold a sockaddr_nl.
        EXPECT_EQ(board::NetlinkUeventSource::fromKernel(sender, c.len), c.accepted) << c.name;
    }
}

class NetlinkSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test is skipped rather than failed when the socket cannot be opened, and errno gives
        // the reason.
        if (!mSource.open()) {
            GTEST_SKIP() << "no kernel uevent socket here: " << std::strerror(errno);
        }
    }
    board::NetlinkUeventSource mSource;
};

TEST_F(NetlinkSocketTest, OpensNonBlockingAndReadsNothingWhenQuiet) {
    ASSERT_GE(mSource.fd(), 0);
    // O_NONBLOCK must be set so that receive returns at once on an empty socket.
    EXPECT_NE(fcntl(mSource.fd(), F_GETFL) & O_NONBLOCK, 0);
    char buf[64];
    // Real uevents may arrive at any time; a quiet socket answers 0 at once instead of blocking.
    for (int i = 0; i < 100 && mSource.receive(buf, sizeof(buf)) > 0; ++i) {
    }
    // Once at most 100 pending events have been drained, an empty socket makes receive return 0.
    EXPECT_EQ(mSource.receive(buf, sizeof(buf)), 0);
    mSource.close();
    EXPECT_EQ(mSource.fd(), -1);
    // After close the descriptor reads -1 and receive returns -1 rather than 0.
    EXPECT_EQ(mSource.receive(buf, sizeof(buf)), -1);
}

TEST_F(NetlinkSocketTest, MessageFromAProcessIsDropped) {
    sockaddr_nl self{};
    socklen_t len = sizeof(self);
    // The kernel assigns the source's port id when the socket is bound, and that id is used as the
    // unicast destination.
    ASSERT_EQ(getsockname(mSource.fd(), reinterpret_cast<sockaddr*>(&self), &len), 0);
    board::UniqueFd sender(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT));
    ASSERT_TRUE(sender.valid());
    // The length of 50 is given so that the embedded NUL separators stay in the string.
    const std::string forged("bind@/devices/usb1\0ACTION=bind\0DRIVER=usb-storage\0", 50);
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = self.nl_pid;
    const ssize_t sent = sendto(sender.get(), forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    // The test is skipped when the kernel here refuses a unicast from one uevent socket to
    // another.
    if (sent < 0) {
        GTEST_SKIP() << "cannot address the socket here: " << std::strerror(errno);
    }
    char buf[256];
    for (int i = 0; i < 100; ++i) {
        const ssize_t n = mSource.receive(buf, sizeof(buf));
        // A return of 0 means the queue is empty; a negative value would fail this expectation.
        if (n <= 0) {
            EXPECT_EQ(n, 0);
            break;
        }
        // Whatever comes through is the kernel's own, never the forged message.
        EXPECT_NE(std::string(buf, static_cast<size_t>(n)), forged);
    }
}

}  // namespace
