// The box session: property ids from the catalogue, host names to addresses, and reading the
// device information while a returning camera is taken in (the control server on loopback).
#include "zvclient/BoxSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "control/TcpServer.h"

namespace {

TEST(BoxSessionNames, PropertyIdsFromTheCatalogue) {
    const struct {
        const char* text;
        std::optional<uint32_t> id;
    } cases[] = {
        {"led", 1044u},        {"capability", 97u},   {"depth-work-mode", 1043u}, {"1043", 1043u},
        {"0x413", 1043u},      {"", std::nullopt},    {"-1", std::nullopt},       {"no-such-name", std::nullopt},
        {"12x", std::nullopt}, {"4294967296", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(zvclient::BoxSession::propertyId(c.text), c.id) << c.text;
}

TEST(BoxSessionNames, ResolvesDottedAddressesAndRefusesNonsense) {
    EXPECT_EQ(zvclient::BoxSession::resolve("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(zvclient::BoxSession::resolve("localhost"), "127.0.0.1");
    EXPECT_EQ(zvclient::BoxSession::resolve(""), "");
    EXPECT_EQ(zvclient::BoxSession::resolve("no.such.host.invalid"), "");
}

// A box without a camera whose camera link reads as given.
class BoxSessionDeviceInfo : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        control::ControlDispatcher::Hooks hooks;
        hooks.linkStates = [this] {
            ++mLinkReads;
            return std::pair<int32_t, int32_t>{0, GetParam()};
        };
        TcpServer::Options options;
        options.paused = [] { return false; };
        ASSERT_EQ(mServer.start(0, hooks, options), 0);
    }

    std::atomic<int> mLinkReads{0};
    TcpServer mServer;
};

// The link up with no camera in the document: the box is still taking the camera in, so the
// document is read again until the budget ends. The link down: the camera is gone, read once.
TEST_P(BoxSessionDeviceInfo, ReadsAgainOnlyWhileTheCameraLinkIsUp) {
    zvclient::BoxSession session(0, std::chrono::milliseconds(700));
    ASSERT_TRUE(session.open("127.0.0.1", mServer.boundPort()));
    const auto info = session.deviceInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_NE(info->find("\"N/A\""), std::string::npos);
    if (GetParam() == 1) {
        EXPECT_GE(mLinkReads.load(), 2);
    } else {
        EXPECT_EQ(mLinkReads.load(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Link, BoxSessionDeviceInfo, ::testing::Values(0, 1));

TEST(BoxSessionOpen, ReachedSaysWhetherTheConnectionItselfFailed) {
    TcpServer server;
    TcpServer::Options options;
    options.paused = [] { return false; };
    ASSERT_EQ(server.start(0, control::ControlDispatcher::Hooks{}, options), 0);
    const int port = server.boundPort();
    zvclient::BoxSession session;
    EXPECT_TRUE(session.open("127.0.0.1", port));
    EXPECT_TRUE(session.reached());
    server.stop();
    zvclient::BoxSession refused;
    EXPECT_FALSE(refused.open("127.0.0.1", port));
    EXPECT_FALSE(refused.reached());
}

}  // namespace
