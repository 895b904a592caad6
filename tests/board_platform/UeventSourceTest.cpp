// Simulated uevents reach every open uevent source through a pollable descriptor.
#include <gtest/gtest.h>
#include <poll.h>

#include <array>

#include "board_io/NetlinkUeventSource.h"
#include "board_io/SimUeventChannel.h"
#include "board_io/UeventSource.h"

using board::SimUeventChannel;

namespace {

// Waits at most one second and is true only when poll reports this one descriptor with input
// ready, so a timeout or an error fails the caller's ASSERT.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 1000) == 1 && (p.revents & POLLIN) != 0;
}

TEST(UeventSourceTest, InjectedMessageReachesEveryOpenSource) {
    auto first = board::UeventSource::create();
    auto second = board::UeventSource::create();
    // A source has no descriptor, -1, until open is called.
    EXPECT_EQ(first->fd(), -1);
    ASSERT_TRUE(first->open());
    ASSERT_TRUE(second->open());
    const std::string msg = SimUeventChannel::message(
        {"bind@/devices/usb1/1-1/1-1:1.0", "ACTION=bind", "SUBSYSTEM=usb", "DRIVER=usb-storage"});
    // inject returns how many open sources it fed, two here.
    EXPECT_EQ(SimUeventChannel::inject(msg), 2);
    for (auto* source : {first.get(), second.get()}) {
        ASSERT_TRUE(readable(source->fd()));
        std::array<char, 4096> buf{};
        ASSERT_EQ(source->receive(buf.data(), buf.size()), static_cast<ssize_t>(msg.size()));
        EXPECT_EQ(std::string(buf.data(), msg.size()), msg);
        // A drained source returns 0 at once rather than blocking, so each source yields its
        // single message and nothing else.
        EXPECT_EQ(source->receive(buf.data(), buf.size()), 0);  // nothing more waiting
    }
    second->close();
    // Once closed, receive reports -1 even for an empty buffer.
    EXPECT_EQ(second->receive(nullptr, 0), -1);
    EXPECT_EQ(SimUeventChannel::inject(msg), 1);  // a closed source is no longer fed
    // Destroying the still-open first source also stops it being fed, as the count of 0 below
    // shows.
    second.reset();
    first.reset();
    EXPECT_EQ(SimUeventChannel::inject(msg), 0);
}

TEST(UeventSourceTest, MessagesKeepTheirBoundaries) {
    auto source = board::UeventSource::create();
    ASSERT_TRUE(source->open());
    SimUeventChannel::inject(SimUeventChannel::message({"ACTION=bind"}));
    SimUeventChannel::inject(SimUeventChannel::message({"DRIVER=usb-storage"}));
    std::array<char, 64> buf{};
    // Each message is one byte longer than its field: "ACTION=bind" has 11 characters, so 12, and
    // "DRIVER=usb-storage" has 18, so 19; two injections stay two reads rather than one of 31
    // bytes.
    EXPECT_EQ(source->receive(buf.data(), buf.size()), 12);
    EXPECT_EQ(source->receive(buf.data(), buf.size()), 19);
}

TEST(UeventSourceTest, NetlinkSourceOpensWhereTheHostAllowsIt) {
    board::NetlinkUeventSource source;
    if (!source.open()) {
        GTEST_SKIP() << "this host refuses a kernel uevent socket";
    }
    EXPECT_GE(source.fd(), 0);
    std::array<char, 4096> buf{};
    // With nothing queued the kernel socket must still return without error; 0 and a message
    // length both pass.
    EXPECT_GE(source.receive(buf.data(), buf.size()), 0);
    source.close();
    EXPECT_EQ(source.fd(), -1);
}

}  // namespace
