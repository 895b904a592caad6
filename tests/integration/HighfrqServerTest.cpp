// Whole-process tests of the high-frequency port 8900 with a plain TCP client: IMU blocks from
// the simulated camera, key and battery records, client limits, resets, replug and SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ServerProcess.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 8900;
constexpr size_t kImuBlock = 48;   // the simulated camera's IMU block
constexpr size_t kRecord = 248;    // key and battery records

uint32_t le32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// A plain TCP client that splits the stream into records by their type byte.
class RecordClient {
public:
    RecordClient() : mFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(kPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        mConnected = ::connect(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RecordClient() {
        if (mFd >= 0) {
            ::close(mFd);
        }
    }
    RecordClient(const RecordClient&) = delete;
    RecordClient& operator=(const RecordClient&) = delete;

    bool connected() const { return mConnected; }
    int fd() const { return mFd; }

    // The next record (IMU block, key or battery record); empty on time-out or close.
    Bytes next(std::chrono::milliseconds timeout = 3s) {
        const auto end = Clock::now() + timeout;
        Bytes type = readExactly(1, end);
        if (type.empty()) {
            return {};
        }
        Bytes rest = readExactly((type[0] == 1 ? kImuBlock : kRecord) - 1, end);
        if (rest.empty()) {
            return {};
        }
        type.insert(type.end(), rest.begin(), rest.end());
        return type;
    }

    // The next record of the given type, skipping others.
    Bytes nextOfType(uint8_t type, std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            Bytes record = next(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
            if (record.empty()) {
                return {};
            }
            if (record[0] == type) {
                return record;
            }
        }
        return {};
    }

    bool closedByServer(std::chrono::milliseconds timeout = 3s) {
        const auto end = Clock::now() + timeout;
        uint8_t buffer[1024];
        while (waitReadable(end)) {
            if (::recv(mFd, buffer, sizeof buffer, 0) <= 0) {
                return true;
            }
        }
        return false;
    }

    void resetConnection() {
        linger hard{1, 0};
        setsockopt(mFd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(mFd);
        mFd = -1;
    }

private:
    bool waitReadable(Clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{mFd, POLLIN, 0};
        return left > 0 && ::poll(&p, 1, static_cast<int>(left)) > 0;
    }

    Bytes readExactly(size_t length, Clock::time_point end) {
        Bytes out(length);
        size_t got = 0;
        while (got < length) {
            if (!waitReadable(end)) {
                return {};
            }
            const ssize_t n = ::recv(mFd, out.data() + got, length - got, 0);
            if (n <= 0) {
                return {};
            }
            got += static_cast<size_t>(n);
        }
        return out;
    }

    int mFd;
    bool mConnected = false;
};

// The block the simulated camera produces for a sample, apart from its time stamp (bytes 12..19).
Bytes expectedImuBlock(uint32_t sequence) {
    Bytes block(kImuBlock, 0);
    auto putFloat = [&](size_t at, double value) {
        const float f = static_cast<float>(value);
        std::memcpy(&block[at], &f, 4);
    };
    const double t = static_cast<double>(sequence) / 100;
    block[0] = 1;
    block[2] = 16;
    block[3] = 1;
    std::memcpy(&block[4], &sequence, 4);
    const uint32_t magic = 0x4321;
    std::memcpy(&block[8], &magic, 4);
    putFloat(20, 0.3 * std::sin(t));
    putFloat(24, -9.81 + 0.05 * std::cos(3 * t));
    putFloat(28, 0.2 * std::cos(t));
    putFloat(32, 0.1 * std::cos(t));
    putFloat(36, 0.05 * std::sin(2 * t));
    putFloat(40, 0.0);
    putFloat(44, 36.5);
    return block;
}

void expectForwardedUnchanged(const Bytes& block) {
    ASSERT_EQ(block.size(), kImuBlock);
    Bytes expected = expectedImuBlock(le32(block, 4));
    std::memcpy(&expected[12], &block[12], 8);  // the time stamp is the camera's clock
    EXPECT_EQ(block, expected);
}

class HighfrqIntegrationTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ServerProcess::waitForPort(kPort, true, 30s))
            << "running: " << mServer.running() << "\n" << mServer.output().substr(0, 4000);
    }

    std::unique_ptr<RecordClient> connectClient() {
        auto client = std::make_unique<RecordClient>();
        EXPECT_TRUE(client->connected());
        return client;
    }

    std::string actionLog() const {
        std::ifstream in(mServer.root() + "/board-actions.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ServerProcess mServer;
};

TEST_F(HighfrqIntegrationTest, ImuBlocksAreForwardedUnchanged) {
    auto client = connectClient();
    uint64_t previousTime = 0;
    for (int i = 0; i < 50; ++i) {
        const Bytes block = client->nextOfType(1, 3s);
        ASSERT_FALSE(block.empty()) << "block " << i;
        expectForwardedUnchanged(block);
        uint64_t time = 0;
        std::memcpy(&time, &block[12], 8);
        EXPECT_GE(time, previousTime);
        previousTime = time;
    }
}

struct Gesture {
    const char* key;
    const char* gesture;
    uint16_t id;
    uint16_t code;
};

TEST_F(HighfrqIntegrationTest, EveryKeyGestureGivesItsKeyRecord) {
    auto client = connectClient();
    const Gesture gestures[] = {
        {"first", "click", 20, 1}, {"first", "double", 20, 3}, {"first", "hold", 20, 2},
        {"reset", "click", 21, 1}, {"reset", "double", 21, 0}, {"reset", "hold", 21, 2},
    };
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(std::string(g.key) + " " + g.gesture);
        ASSERT_EQ(mServer.zvsim(std::string("key ") + g.key + " " + g.gesture), 0);
        const Bytes record = client->nextOfType(2, 3s);
        ASSERT_EQ(record.size(), kRecord);
        Bytes expected(kRecord, 0);
        const uint8_t prefix[12] = {2, 0, 16, 1, 0, 0, 0, 0, 0x21, 0x43, 0, 0};
        std::memcpy(expected.data(), prefix, sizeof prefix);
        std::memcpy(&expected[16], &g.id, 2);
        std::memcpy(&expected[18], &g.code, 2);
        EXPECT_EQ(record, expected);
    }
    EXPECT_NE(actionLog().find("sync && sleep 1 && reboot"), std::string::npos);
    EXPECT_EQ(mServer.count("reset key trigger,reboot..."), 1u);
    EXPECT_TRUE(mServer.running());  // the simulated board records the reboot, never runs it
}

// The battery thread reads the gauge every 11 s, so this waits for up to two periods.
TEST_F(HighfrqIntegrationTest, ABatteryRecordCarriesWhatTheGaugeMeasures) {
    auto client = connectClient();
    ASSERT_EQ(mServer.zvsim("battery 23 3650"), 0);
    const auto end = Clock::now() + 25s;
    Bytes record;
    while (Clock::now() < end) {
        record = client->nextOfType(3, 12s);
        if (!record.empty() && le32(record, 13) == 23) {
            break;
        }
    }
    ASSERT_EQ(record.size(), kRecord);
    EXPECT_EQ(record[12], 1);
    EXPECT_EQ(le32(record, 13), 23u);
    EXPECT_EQ(le32(record, 17), 3650u);
}

TEST_F(HighfrqIntegrationTest, TheSixthClientIsClosed) {
    std::vector<std::unique_ptr<RecordClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(connectClient());
        ASSERT_TRUE(mServer.waitFor("new HighfrqServer client index = " + std::to_string(i), 1, 3s));
    }
    auto sixth = connectClient();
    EXPECT_TRUE(sixth->closedByServer());
    EXPECT_TRUE(mServer.waitFor("HighfrqServer max connected overflow, ignore new accept ", 1, 3s));
    // The first ready client takes each record, so at 100 samples a second the first slot is
    // the one sure to be fed; the others must simply stay connected.
    expectForwardedUnchanged(clients[0]->nextOfType(1, 3s));
    for (auto& client : clients) {
        EXPECT_FALSE(client->closedByServer(200ms));
    }
}

TEST_F(HighfrqIntegrationTest, TwoClientsReceiveDisjointRecords) {
    auto a = connectClient();
    auto b = connectClient();
    ASSERT_TRUE(mServer.waitFor("new HighfrqServer client index = 1", 1, 3s));
    std::set<uint32_t> seenA;
    std::set<uint32_t> seenB;
    const auto end = Clock::now() + 2s;
    while (Clock::now() < end) {
        for (auto [client, seen] : {std::pair{a.get(), &seenA}, std::pair{b.get(), &seenB}}) {
            const Bytes block = client->nextOfType(1, 20ms);
            if (!block.empty()) {
                expectForwardedUnchanged(block);
                seen->insert(le32(block, 4));
            }
        }
    }
    EXPECT_GT(seenA.size() + seenB.size(), 50u);
    for (uint32_t sequence : seenA) {
        EXPECT_EQ(seenB.count(sequence), 0u) << "sample " << sequence << " went to both clients";
    }
}

TEST_F(HighfrqIntegrationTest, ClientInputNeitherCrashesNorStallsTheServer) {
    auto noisy = connectClient();
    auto quiet = connectClient();
    Bytes junk(64 * 1024);
    for (size_t i = 0; i < junk.size(); ++i) {
        junk[i] = static_cast<uint8_t>(i * 131);
    }
    const auto end = Clock::now() + 1s;
    int received = 0;
    while (Clock::now() < end) {
        ::send(noisy->fd(), junk.data(), junk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (!quiet->nextOfType(1, 500ms).empty()) {
            ++received;
        }
    }
    EXPECT_GT(received, 10);
    EXPECT_TRUE(mServer.running());
}

TEST_F(HighfrqIntegrationTest, FiftyResetConnectionsLeaveItServing) {
    for (int i = 0; i < 50; ++i) {
        RecordClient client;
        ASSERT_TRUE(client.connected());
        client.resetConnection();
    }
    ASSERT_TRUE(mServer.waitFor("HighfrqServer Accepted client", 50, 10s));
    auto client = connectClient();
    expectForwardedUnchanged(client->nextOfType(1, 3s));
    EXPECT_TRUE(mServer.running());
}

TEST_F(HighfrqIntegrationTest, ImuResumesOnAConnectedClientAfterReplug) {
    auto client = connectClient();
    expectForwardedUnchanged(client->nextOfType(1, 3s));
    ASSERT_EQ(mServer.zvsim("camera unplug"), 0);
    ASSERT_TRUE(mServer.waitFor("Finish handle: Disconnect event!", 1, 10s));
    while (!client->next(300ms).empty()) {
        // what was sent or cached before the camera went away
    }
    ASSERT_EQ(mServer.zvsim("camera plug"), 0);
    ASSERT_TRUE(mServer.waitFor("cameraServer restart success. ", 1, 30s)) << mServer.output();
    const Bytes block = client->nextOfType(1, 5s);
    ASSERT_FALSE(block.empty());
    expectForwardedUnchanged(block);
    EXPECT_LT(le32(block, 4), 500u);  // counted from the registration on the new camera
    EXPECT_FALSE(client->closedByServer(100ms));
}

TEST_F(HighfrqIntegrationTest, SigintWithClientsConnectedExitsPromptly) {
    std::vector<std::unique_ptr<RecordClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectClient());
        ASSERT_TRUE(mServer.waitFor("new HighfrqServer client index = " + std::to_string(i), 1, 3s));
    }
    // Records are flowing. The server serves its slots in order and gives each record to one
    // client, and the set-up's port probe may hold a slot for a moment, so which of the three
    // receives them is not fixed.
    bool flowing = false;
    for (const auto end = Clock::now() + 3s; !flowing && Clock::now() < end;) {
        for (auto& client : clients) {
            flowing = flowing || !client->nextOfType(1, 100ms).empty();
        }
    }
    ASSERT_TRUE(flowing) << mServer.output();
    const auto before = Clock::now();
    EXPECT_EQ(mServer.stop(), 0);
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_NE(mServer.output().find("[173] destroy_raw_cache success !"), std::string::npos);
    for (auto& client : clients) {
        EXPECT_TRUE(client->closedByServer(1s));
    }
}

}  // namespace
