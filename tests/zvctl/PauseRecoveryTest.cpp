// Getting a paused box to answer again: the control server on loopback with a pause that only a
// probe lifts, as after a camera event.
#include "zvctl/PauseRecovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "control/TcpServer.h"

using namespace std::chrono_literals;
using zvctl::PauseRecovery;

namespace {

class PauseRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        control::ControlDispatcher::Hooks hooks;
        hooks.property = [](ZVPropertyID id, ZVPropertyDataType type, bool set, void* data, uint32_t*, uint32_t,
                            bool& ok) {
            if (type == ZV_PROPERTY_TYPE_INT && !set) {
                const int32_t range[5] = {7, 9, 1, 1, 1};
                std::memcpy(data, range, sizeof(range));
            }
            ok = id != 2002;
        };
        // The camera went away at the last event.
        hooks.linkStates = [] { return std::pair<int32_t, int32_t>{1, 0}; };
        TcpServer::Options options;
        options.paused = [this] { return mPaused.load(); };
        ASSERT_EQ(mServer.start(0, hooks, options), 0);
        ASSERT_TRUE(mClient.connect("127.0.0.1", mServer.boundPort()));
        mClient.setReplyTimeout(300ms);
    }

    // A probe that lifts the pause when `lifts` is set, as the discovery library does.
    PauseRecovery recovery(bool lifts, std::chrono::milliseconds budget) {
        return PauseRecovery(mClient, [this, lifts] {
            ++mProbes;
            if (lifts) mPaused = false;
        }, budget);
    }
    static std::optional<std::array<uint32_t, 5>> getRange(zvclient::ControlClient& c) { return c.getRange(2004); }

    std::atomic<bool> mPaused{false};
    std::atomic<int> mProbes{0};
    TcpServer mServer;
    zvclient::ControlClient mClient;
};

}  // namespace

TEST_F(PauseRecoveryTest, APausedBoxIsProbedAndAskedAgain) {
    mPaused = true;
    PauseRecovery r = recovery(true, 5s);
    const auto range = r.ask(getRange);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ((*range)[0], 7u);
    EXPECT_EQ(mProbes, 1);
    ASSERT_TRUE(r.links().has_value()) << "1067 is read while the box is paused";
    EXPECT_EQ(*r.links(), (std::pair<int32_t, int32_t>{1, 0}));
}

TEST_F(PauseRecoveryTest, AnAnsweringBoxIsNotProbed) {
    PauseRecovery r = recovery(true, 5s);
    EXPECT_TRUE(r.ask(getRange).has_value());
    const auto status = r.ask([](zvclient::ControlClient& c) { return c.setInt(2002, 3); });
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0xFFFF) << "a refusal is an answer, not a pause";
    EXPECT_EQ(mProbes, 0);
    EXPECT_EQ(r.problem("setting 2002"), "the box answered setting 2002 with status 0xFFFF");
}

// The box keeps the pause: the request gives up after its budget and says what the box did.
TEST_F(PauseRecoveryTest, ABoxThatStaysPausedIsNamedWithItsLinkStates) {
    mPaused = true;
    PauseRecovery r = recovery(false, 1500ms);
    const auto begin = PauseRecovery::Clock::now();
    EXPECT_FALSE(r.ask(getRange).has_value());
    const auto took = PauseRecovery::Clock::now() - begin;
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 4s);
    EXPECT_GE(mProbes, 1);
    EXPECT_EQ(r.problem("reading 2004"),
              "the box answered only property 1067 (camera link up -> down), not reading 2004, for 2 s of discovery "
              "probes");
}

// A request the box never answers (an opcode it has no reply for) while it answers heartbeats is
// not blamed on a pause.
TEST_F(PauseRecoveryTest, ASilenceWithoutAPauseIsNamedAsSuch) {
    PauseRecovery r = recovery(true, 1s);
    const std::vector<uint8_t> unanswered = zvclient::ControlFrame::request(7, 1, 2004);
    EXPECT_FALSE(r.ask([&](zvclient::ControlClient& c) { return c.call(unanswered, zvclient::ReplyForm::Status); }));
    EXPECT_EQ(r.problem("opcode 7"), "the box did not answer opcode 7 within 1 s, though it answered heartbeats");
    EXPECT_TRUE(r.ask(getRange).has_value()) << "the connection stays usable";
}

TEST_F(PauseRecoveryTest, AClosedConnectionEndsAtOnce) {
    mClient.close();
    PauseRecovery r = recovery(true, 5s);
    EXPECT_FALSE(r.ask(getRange).has_value());
    EXPECT_EQ(mProbes, 0);
    EXPECT_EQ(r.problem("reading 2004"), "the box closed the connection at reading 2004");
}
