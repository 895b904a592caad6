// The control server on loopback: replies, the heartbeat time-out on an injected clock, the pause
// gate, six slots and a seventh client waiting, broken pipes, and a prompt stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "RequestBytes.h"
#include "TestSocket.h"
#include "common/RecordingSinks.h"
#include "control/TcpServer.h"

using namespace std::chrono_literals;

namespace {

// Checks the condition, then sleeps 5 ms between tries, and returns false once the limit has
// passed with the condition still false.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class TcpServerTest : public ::testing::Test {
protected:
    // value holds the first four data bytes read as an int32, or 0 when fewer than four were
    // passed.
    struct PropertyCall {
        uint32_t id;
        ZVPropertyDataType type;
        bool set;
        int32_t value;
    };

    // The slot threads call into the members below; they end before those go.
    void TearDown() override { mServer.stop(); }

    // Port 0 lets the kernel choose a free port, which boundPort then reports. The clock returns
    // mClock, which the tests advance by hand and count in seconds. The pause gate reads mPaused
    // on each call, so the tests can flip it while clients are connected.
    void startServer(std::chrono::milliseconds receiveTimeout = 20ms) {
        control::ControlDispatcher::Hooks hooks;
        hooks.property = [this](ZVPropertyID id, ZVPropertyDataType type, bool set, void* data, uint32_t* length,
                                uint32_t, bool&) {
            int32_t value = 0;
            if (*length >= 4) std::memcpy(&value, data, 4);
            // Structured gets report mStructReplyBytes of data, capped at 1000; every other call
            // leaves the length as it came.
            if (!set && type == ZV_PROPERTY_TYPE_STRUCT) {
                *length = std::min<uint32_t>(mStructReplyBytes, 1000);  // a record this long
            }
            std::lock_guard<std::mutex> lock(mMutex);
            mCalls.push_back({static_cast<uint32_t>(id), type, set, value});
        };
        hooks.setLedState = [this](LedState state) { mLeds.setLedState(state); };
        TcpServer::Options options;
        options.receiveTimeout = receiveTimeout;
        options.wholeRequestTimeout = mWholeRequestTimeout;
        options.sendTimeout = mSendTimeout;
        options.clock = [this] { return mClock.load(); };
        options.paused = [this] { return mPaused.load(); };
        // Counts only requests to set the flag, not requests to clear it.
        options.setHighFrequencyDisconnect = [this](bool requested) {
            if (requested) mHighFrequencyDisconnects.fetch_add(1);
        };
        ASSERT_EQ(mServer.start(0, hooks, options), 0);
        mPort = mServer.boundPort();
        ASSERT_GT(mPort, 0);
    }

    std::vector<PropertyCall> calls() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls;
    }
    // A stream restart shows up as an integer set of 0 on id 6000.
    bool sawRestart() {
        for (const PropertyCall& c : calls()) {
            if (c.id == 6000 && c.type == ZV_PROPERTY_TYPE_INT && c.set && c.value == 0) return true;
        }
        return false;
    }
    // A heartbeat is opcode 5 on id 0, 12 bytes long. Its reply is 18 bytes: a 10-byte header plus
    // an 8-byte body.
    static std::vector<uint8_t> heartbeat() { return requestBytes(5, 0); }
    // Waits up to the default 3 s for the server's client count to reach n.
    bool clientsAre(int n) {
        return waitUntil([&] { return mServer.getClientConnectNumber() == n; });
    }

    uint32_t mStructReplyBytes = 0;  // length of the records structured gets answer with
    std::chrono::milliseconds mWholeRequestTimeout{5000};
    std::chrono::milliseconds mSendTimeout{5000};
    TcpServer mServer;
    int mPort = 0;
    RecordingLedSink mLeds;
    std::atomic<int64_t> mClock{1000};
    std::atomic<bool> mPaused{false};
    std::atomic<int> mHighFrequencyDisconnects{0};
    std::mutex mMutex;  // guards mCalls
    std::vector<PropertyCall> mCalls;
};

}  // namespace

TEST_F(TcpServerTest, AnswersAHeartbeatAndCountsTheClient) {
    startServer();
    TestSocket client(mPort);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(heartbeat()));
    const std::vector<uint8_t> reply = client.receive(2000ms);
    ASSERT_EQ(reply.size(), 18u);
    EXPECT_EQ(le16At(reply, 0), 0x4252);
    EXPECT_EQ(le16At(reply, 4), 5);
    EXPECT_TRUE(clientsAre(1));
    EXPECT_EQ(mLeds.states(), std::vector<int>{2});
}

// The client sends nothing. At 14 s after it connected it is still held; at 15 s it is closed. As
// it was the only client, the streams restart, one high-frequency disconnect is requested, and the
// last LED state becomes 8.
TEST_F(TcpServerTest, SilentClientIsKeptUpToFourteenSecondsThenDroppedAndTheStreamsRestart) {
    startServer();
    TestSocket client(mPort);
    ASSERT_TRUE(clientsAre(1));
    mClock += 14;
    bool closed = false;
    EXPECT_TRUE(client.receive(200ms, &closed).empty());
    EXPECT_FALSE(closed) << "dropped at 14 s";
    mClock += 1;
    client.receive(3000ms, &closed);
    EXPECT_TRUE(closed) << "kept after 15 s";
    EXPECT_TRUE(clientsAre(0));
    EXPECT_TRUE(sawRestart());
    EXPECT_EQ(mHighFrequencyDisconnects.load(), 1);
    EXPECT_TRUE(waitUntil([&] { return !mLeds.states().empty() && mLeds.states().back() == 8; }));
}

// Four rounds of 10 s add up to 40 s, but each request restarts the silence count, so no gap ever
// reaches 15 s.
TEST_F(TcpServerTest, RequestsKeepAClientAlive) {
    startServer();
    TestSocket client(mPort);
    for (int i = 0; i < 4; ++i) {
        mClock += 10;
        ASSERT_TRUE(client.send(heartbeat()));
        ASSERT_EQ(client.receive(2000ms).size(), 18u) << "round " << i;
    }
    EXPECT_FALSE(sawRestart());
    EXPECT_EQ(mServer.getClientConnectNumber(), 1);
}

// With the clock at 1016, the silent client has been quiet for 16 s, since it connected at 1000.
// The busy client's last request was at 1010. Only the silent one is dropped, and with a client
// left no restart happens.
TEST_F(TcpServerTest, TimeOutOfOneOfTwoClientsRestartsNothing) {
    startServer();
    TestSocket silent(mPort);
    TestSocket busy(mPort);
    ASSERT_TRUE(clientsAre(2));
    ASSERT_TRUE(busy.send(heartbeat()));
    ASSERT_EQ(busy.receive(2000ms).size(), 18u);
    mClock += 10;
    ASSERT_TRUE(busy.send(heartbeat()));
    ASSERT_EQ(busy.receive(2000ms).size(), 18u);
    mClock += 6;  // 16 s after the silent client connected, 6 s after the busy one's last request
    bool closed = false;
    silent.receive(3000ms, &closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(clientsAre(1));
    EXPECT_FALSE(sawRestart());
}

// The socket closes at the end of the inner scope. An orderly close by the client yields only LED
// state 8, with no restart.
TEST_F(TcpServerTest, ClosingClientSetsTheNoClientLedWithoutRestart) {
    startServer();
    {
        TestSocket client(mPort);
        ASSERT_TRUE(clientsAre(1));
    }
    EXPECT_TRUE(clientsAre(0));
    EXPECT_TRUE(waitUntil([&] { return mLeds.states() == std::vector<int>{8}; }));
    EXPECT_FALSE(sawRestart());
}

// While paused, the opcode 1 request gets no reply but still reaches the handler. The opcode 3
// request on 1067 is answered anyway. After unpausing, replies resume.
TEST_F(TcpServerTest, PauseWithholdsEveryReplyButTheLinkState) {
    startServer();
    mPaused = true;
    TestSocket client(mPort);
    ASSERT_TRUE(client.send(requestBytes(1, 2004)));
    EXPECT_TRUE(client.receive(300ms).empty());
    EXPECT_TRUE(waitUntil([&] { return !calls().empty(); })) << "a withheld request is still carried out";
    ASSERT_TRUE(client.send(requestBytes(3, 1067)));
    EXPECT_EQ(client.receive(2000ms).size(), 18u);
    mPaused = false;
    ASSERT_TRUE(client.send(heartbeat()));
    EXPECT_EQ(client.receive(2000ms).size(), 18u);
}

// The 200 ms receive time-out is shorter than the default used elsewhere. Six clients each hold a
// slot. The seventh connects into the kernel backlog and its heartbeat waits unanswered. Once the
// first client closes, the seventh is served and its queued heartbeat answered.
TEST_F(TcpServerTest, SeventhClientWaitsForAFreeSlot) {
    startServer(200ms);
    std::vector<std::unique_ptr<TestSocket>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<TestSocket>(mPort));
        ASSERT_TRUE(clients.back()->send(heartbeat()));
        ASSERT_EQ(clients.back()->receive(2000ms).size(), 18u) << "client " << i;
    }
    TestSocket seventh(mPort);
    ASSERT_TRUE(seventh.connected()) << "the kernel takes it into the backlog";
    ASSERT_TRUE(seventh.send(heartbeat()));
    EXPECT_TRUE(seventh.receive(500ms).empty());
    clients.front()->close();
    EXPECT_EQ(seventh.receive(3000ms).size(), 18u);
}

// Each client resets its connection before its reply can be sent. The server must count the failed
// send as a disconnect and keep serving, as the sixth client shows.
TEST_F(TcpServerTest, APeerGoneBeforeItsReplyIsADisconnect) {
    startServer();
    for (int i = 0; i < 5; ++i) {
        TestSocket client(mPort);
        ASSERT_TRUE(client.send(requestBytes(3, 1067)));
        client.abort();
    }
    TestSocket next(mPort);
    ASSERT_TRUE(next.send(heartbeat()));
    EXPECT_EQ(next.receive(2000ms).size(), 18u);
}

// The receive time-out is 5 s, yet stop must return within 1 s and close both clients. Starting
// again afterwards must fail with -1.
TEST_F(TcpServerTest, StopShutsConnectedClientsDownAndJoinsPromptly) {
    startServer(5000ms);
    TestSocket first(mPort);
    TestSocket second(mPort);
    ASSERT_TRUE(clientsAre(2));
    const auto begin = std::chrono::steady_clock::now();
    mServer.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1000ms);
    bool closed = false;
    first.receive(1000ms, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(mServer.getClientConnectNumber(), 0);
    EXPECT_EQ(mServer.start(0, {}), -1) << "a stopped server stays stopped";
}

// Reads until n bytes arrived or the wait ran out.
std::vector<uint8_t> receiveBytes(TestSocket& client, size_t n, std::chrono::milliseconds wait = 3000ms) {
    std::vector<uint8_t> out;
    const auto end = std::chrono::steady_clock::now() + wait;
    // Joins the pieces each receive returns until n bytes are collected or the wait ends. A single
    // read can bring more than n, so the result may be longer.
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        const std::vector<uint8_t> part = client.receive(100ms);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The first 5 bytes give no reply until the other 7 arrive. Three heartbeats sent together give
// three 18-byte replies in order, with their request ids at 6, 24 and 42. The 13-byte boolean set
// gets a 10-byte status reply, and the next request's first byte must not be taken for its missing
// 14th byte.
TEST_F(TcpServerTest, RequestsAreFramedByTheirHeaderNotByTheirSegments) {
    startServer();
    TestSocket client(mPort);
    // One request in two segments.
    const std::vector<uint8_t> beat = heartbeat();
    ASSERT_TRUE(client.send(std::vector<uint8_t>(beat.begin(), beat.begin() + 5)));
    EXPECT_TRUE(client.receive(150ms).empty());
    ASSERT_TRUE(client.send(std::vector<uint8_t>(beat.begin() + 5, beat.end())));
    EXPECT_EQ(receiveBytes(client, 18).size(), 18u);
    // Three requests in one segment: three replies, in order.
    std::vector<uint8_t> three;
    for (uint16_t id : {0x101, 0x102, 0x103}) {
        const std::vector<uint8_t> request = requestBytes(5, 0, {}, id);
        three.insert(three.end(), request.begin(), request.end());
    }
    ASSERT_TRUE(client.send(three));
    const std::vector<uint8_t> replies = receiveBytes(client, 54);
    ASSERT_EQ(replies.size(), 54u);
    EXPECT_EQ(le16At(replies, 6), 0x101);
    EXPECT_EQ(le16At(replies, 24), 0x102);
    EXPECT_EQ(le16At(replies, 42), 0x103);
    // A boolean set is 13 bytes although its size field counts 14: alone, and followed at once by
    // another request.
    const std::vector<uint8_t> boolSet = requestBytes(2, 13, {1}, 0x201);
    ASSERT_EQ(boolSet.size(), 13u);
    ASSERT_TRUE(client.send(boolSet));
    EXPECT_EQ(receiveBytes(client, 10).size(), 10u);
    std::vector<uint8_t> pair = boolSet;
    const std::vector<uint8_t> next = requestBytes(5, 0, {}, 0x202);
    pair.insert(pair.end(), next.begin(), next.end());
    ASSERT_TRUE(client.send(pair));
    const std::vector<uint8_t> both = receiveBytes(client, 28);
    ASSERT_EQ(both.size(), 28u);
    EXPECT_EQ(le16At(both, 6), 0x201);
    EXPECT_EQ(le16At(both, 16), 0x202);
}

// 9000 value bytes make a 9012-byte request. It is refused with a 10-byte 0xFFFF reply that echoes
// its id 0x0A0A. The heartbeat's reply follows, with its opcode at 10 + 4 = 14.
TEST_F(TcpServerTest, RequestLongerThanTheBufferIsRefusedAndTheNextOneAnswered) {
    startServer();
    TestSocket client(mPort);
    std::vector<uint8_t> huge = requestBytes(4, 1000, std::vector<uint8_t>(9000, 0x55), 0x0A0A);
    ASSERT_TRUE(client.send(huge));
    ASSERT_TRUE(client.send(heartbeat()));
    const std::vector<uint8_t> replies = receiveBytes(client, 28);
    ASSERT_EQ(replies.size(), 28u);
    EXPECT_EQ(le16At(replies, 6), 0x0A0A);
    EXPECT_EQ(le16At(replies, 8), 0xFFFF);
    EXPECT_EQ(le16At(replies, 14), 5);  // the heartbeat's reply
    EXPECT_TRUE(calls().empty()) << "the cut request must not reach the handler";
}

// One byte every 100 ms means the 12-byte heartbeat needs about 1.2 s, four times the 300 ms
// whole-request limit. The loop stops sending once it sees the close.
TEST_F(TcpServerTest, RequestThatDripsInIsCutOffAtTheWholeRequestTimeOut) {
    mWholeRequestTimeout = 300ms;
    startServer();
    TestSocket client(mPort);
    const std::vector<uint8_t> beat = heartbeat();
    bool closed = false;
    for (size_t i = 0; i < beat.size() && !closed; ++i) {
        client.send({beat[i]});
        client.receive(100ms, &closed);
    }
    EXPECT_TRUE(closed || clientsAre(0)) << "a byte every 100 ms kept the slot";
    EXPECT_TRUE(clientsAre(0));
}

// Six clients that send and never read: each is closed once its replies stop being taken, and a
// seventh is served.
TEST_F(TcpServerTest, ClientsThatNeverReadLoseTheirSlots) {
    // Each client asks for a 2048-byte receive buffer and never reads. Each 12-byte structured get
    // is answered with 10 + 1000 bytes, so replies back up fast and the 300 ms send time-out drops
    // the clients.
    mSendTimeout = 300ms;
    mStructReplyBytes = 1000;  // every request answered with a kilobyte: buffers fill quickly
    startServer(200ms);
    std::vector<std::unique_ptr<TestSocket>> idle;
    for (int i = 0; i < 6; ++i) {
        idle.push_back(std::make_unique<TestSocket>(mPort, 2048));
    }
    ASSERT_TRUE(clientsAre(6));
    // Requests keep coming, for at most 8 s, until their replies fill every buffer on the way.
    std::atomic<bool> done{false};
    // Non-blocking sends of 1000 gets per burst keep requests coming without blocking on a full
    // socket. The thread ends after 8 s or once done is set.
    std::thread sender([&] {
        const std::vector<uint8_t> get = requestBytes(3, 1035);
        std::vector<uint8_t> burst;
        for (int k = 0; k < 1000; ++k) burst.insert(burst.end(), get.begin(), get.end());
        const auto end = std::chrono::steady_clock::now() + 8s;
        while (!done.load() && std::chrono::steady_clock::now() < end) {
            for (auto& client : idle) client->sendSome(burst);
            std::this_thread::sleep_for(10ms);
        }
    });
    TestSocket seventh(mPort);
    ASSERT_TRUE(seventh.send(heartbeat()));
    const size_t answered = receiveBytes(seventh, 18, 10000ms).size();
    done = true;
    sender.join();
    EXPECT_EQ(answered, 18u);
}

// The new text overwrites the old without clearing it. "Upgrading ..." ends with its NUL at index
// 13, and index 14 keeps the 'e' of the earlier message.
TEST(TcpServerStatusTest, UpgradeStatusKeepsOlderBytesAfterTheNewText) {
    TcpServer server;
    server.setUpgradeStatus(UpgradePhase::Completed, 100);
    server.setUpgradeStatus(UpgradePhase::Upgrading, 40);
    const UpgradeStatus status = server.getUpgradeStatus();
    EXPECT_EQ(status.status, 2);
    EXPECT_EQ(status.percentage, 40);
    EXPECT_STREQ(status.message, "Upgrading ...");
    EXPECT_EQ(status.message[14], 'e');  // from "Update Completed, Please reboot device!"
}
