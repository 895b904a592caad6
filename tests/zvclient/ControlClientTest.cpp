// The client library against the control server on loopback with a scripted property handler.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <thread>

#include "control/TcpServer.h"
#include "zvclient/ControlClient.h"

using namespace std::chrono_literals;

namespace {

class ControlClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        control::ControlDispatcher::Hooks hooks;
        // Raw reads with room for 1500 bytes get byte i set to i*7, int reads a five-slot range,
        // struct reads 33 bytes of 0x5A; id 2002 always fails.
        hooks.property = [](ZVPropertyID id, ZVPropertyDataType type, bool set, void* data, uint32_t* length,
                            uint32_t capacity, bool& ok) {
            auto* bytes = static_cast<uint8_t*>(data);
            if (type == ZV_PROPERTY_TYPE_RAW_DATA && capacity >= 1500) {
                for (uint32_t i = 0; i < 1500; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
                *length = 1500;
            } else if (type == ZV_PROPERTY_TYPE_INT && !set) {
                const int32_t range[5] = {5, 9, 1, 1, 4};
                std::memcpy(bytes, range, sizeof(range));
            } else if (type == ZV_PROPERTY_TYPE_STRUCT && !set) {
                std::memset(bytes, 0x5A, 33);
                *length = 33;
            }
            ok = id != 2002;
        };
        TcpServer::Options options;
        options.paused = [] { return false; };
        ASSERT_EQ(mServer.start(0, hooks, options), 0);
        // Connecting in SetUp gives every test a live client on the server's kernel-chosen port.
        ASSERT_TRUE(mClient.connect("127.0.0.1", mServer.boundPort()));
    }

    TcpServer mServer;
    zvclient::ControlClient mClient;
};

}  // namespace

TEST_F(ControlClientTest, SpeaksEveryReplyForm) {
    const auto heartbeat = mClient.heartbeat();
    ASSERT_TRUE(heartbeat.has_value());
    EXPECT_EQ(heartbeat->opcode, 5);
    // The handler writes {5, 9, 1, 1, 4}, while getRange is expected to return {5, 9, 1, 4, 1},
    // the last two slots swapped.
    EXPECT_EQ(mClient.getRange(2004), (std::array<uint32_t, 5>{5, 9, 1, 4, 1}));
    EXPECT_EQ(mClient.setInt(2004, 3), 0);
    // Id 2002 fails in the handler, so the set returns status 0xFFFF instead of 0.
    EXPECT_EQ(mClient.setInt(2002, 3), 0xFFFF);
    const auto record = mClient.getStruct(1035);
    ASSERT_TRUE(record.has_value());
    // Frames count in two-byte words and 33 is odd, so the record must come back at exactly 33
    // bytes, not 32 or 34.
    EXPECT_EQ(record->size(), 33u) << "odd payloads keep their last byte";
    const auto raw = mClient.readRaw(4033, 400);
    ASSERT_TRUE(raw.has_value());
    // readRaw(4033, 400) must still return all 1500 bytes the handler wrote.
    ASSERT_EQ(raw->size(), 1500u);
    // 1499 * 7 is 10493, which cast to a byte is 253.
    EXPECT_EQ((*raw)[1499], static_cast<uint8_t>(1499 * 7));
    const auto info = mClient.deviceInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_NE(info->find("\"ExtensionInfo\""), std::string::npos);
}

TEST_F(ControlClientTest, AMissingReplyIsNothingAfterTheTimeOut) {
    mClient.setReplyTimeout(200ms);
    // Opcode 7 with request id 1 gets no reply from this server, so call returns nothing once the
    // 200 ms pass.
    const std::vector<uint8_t> request = zvclient::ControlFrame::request(7, 1, 2004);
    EXPECT_FALSE(mClient.call(request, zvclient::ReplyForm::Status).has_value());
    EXPECT_TRUE(mClient.heartbeat().has_value()) << "the connection stays usable";
}

// A command-line tool takes Ctrl-C with a handler that interrupts system calls; such a signal
// while a reply is awaited must not end the wait early as if the box had gone silent.
TEST_F(ControlClientTest, ASignalDuringAWaitDoesNotCutItShort) {
    // sa_flags stays zero, so SA_RESTART is off and each signal interrupts the client's blocking
    // wait, the case this test checks.
    struct sigaction action {}, previous {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
    mClient.setReplyTimeout(600ms);
    const pthread_t waiter = pthread_self();
    // Three signals at about 100, 200 and 300 ms all land inside the 600 ms wait.
    std::thread interrupter([waiter] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(100ms);
            pthread_kill(waiter, SIGUSR2);
        }
    });
    const auto begin = std::chrono::steady_clock::now();
    const std::vector<uint8_t> unanswered = zvclient::ControlFrame::request(7, 1, 2004);
    EXPECT_FALSE(mClient.call(unanswered, zvclient::ReplyForm::Status).has_value());
    // 550 ms leaves 50 ms of slack below the time-out for clock and scheduling granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 550ms) << "the whole time-out was waited";
    // The interrupter is joined before the old handler is restored, so no SIGUSR2 arrives under
    // the previous disposition, which could be the default that ends the process.
    interrupter.join();
    sigaction(SIGUSR2, &previous, nullptr);
    EXPECT_TRUE(mClient.heartbeat().has_value());
}

// What became of a request, as a tool needs it to say what the box did: answered (with the
// status), left unanswered, or the connection gone.
TEST_F(ControlClientTest, TheLastOutcomeSaysWhatTheBoxDid) {
    mClient.setReplyTimeout(200ms);
    EXPECT_EQ(mClient.setInt(2002, 3), 0xFFFF);
    EXPECT_EQ(mClient.lastOutcome(), zvclient::CallOutcome::Answered);
    EXPECT_EQ(mClient.lastStatus(), 0xFFFF);
    // The unanswered opcode 7 request leaves the outcome Silent, unlike the refused set above,
    // which counts as Answered.
    EXPECT_FALSE(mClient.call(zvclient::ControlFrame::request(7, 1, 2004), zvclient::ReplyForm::Status));
    EXPECT_EQ(mClient.lastOutcome(), zvclient::CallOutcome::Silent);
    // A successful call sets the outcome back to Answered and the last status to 0.
    EXPECT_TRUE(mClient.getRange(2004).has_value());
    EXPECT_EQ(mClient.lastOutcome(), zvclient::CallOutcome::Answered);
    EXPECT_EQ(mClient.lastStatus(), 0);
    // After close the heartbeat fails and the outcome reads Closed, not Silent.
    mClient.close();
    EXPECT_FALSE(mClient.heartbeat());
    EXPECT_EQ(mClient.lastOutcome(), zvclient::CallOutcome::Closed);
}
