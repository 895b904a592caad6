// Whole-process tests of the high-frequency port 8900 with a plain TCP client: IMU blocks from
// the simulated camera, key and battery records, client limits, resets, replug and SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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
    // A narrow client has a small receive buffer and a Wi-Fi-sized segment, so that one that never
    // reads leaves the server's socket without room after some 16 KB instead of a loopback window.
    enum class Link { Loopback, Narrow };

    explicit RecordClient(Link link = Link::Loopback) : mFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (link == Link::Narrow) {
            const int receiveBuffer = 2048;
            const int segment = 536;
            setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            setsockopt(mFd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        }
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

    std::unique_ptr<RecordClient> connectClient(RecordClient::Link link = RecordClient::Link::Loopback) {
        auto client = std::make_unique<RecordClient>(link);
        EXPECT_TRUE(client->connected());
        return client;
    }

    // Connects a client into the next slot of the table, in order: the set-up's port probe has
    // left its slot first.
    std::unique_ptr<RecordClient> connectIntoSlot(int slot, RecordClient::Link link = RecordClient::Link::Loopback) {
        EXPECT_TRUE(mServer.waitFor("HighfrqServer rev client exit", 1, 3s));
        auto client = connectClient(link);
        EXPECT_TRUE(mServer.waitFor("new HighfrqServer client index = " + std::to_string(slot), 1, 3s));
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
    // The five take the samples in turn, so each of them is fed.
    for (auto& client : clients) {
        expectForwardedUnchanged(client->nextOfType(1, 3s));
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

// Collects the IMU sample numbers that each of several clients receives, a thread per client.
class SampleCollector {
public:
    explicit SampleCollector(std::vector<std::unique_ptr<RecordClient>>& clients) : mSamples(clients.size()) {
        for (size_t i = 0; i < clients.size(); ++i) {
            mThreads.emplace_back([this, i, client = clients[i].get()](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    const Bytes record = client->next(100ms);
                    if (record.empty()) {
                        continue;
                    }
                    std::lock_guard<std::mutex> lock(mMutex);
                    if (record[0] == 1) {
                        mSamples[i].push_back(le32(record, 4));
                    } else {
                        ++mOthers;
                    }
                }
            });
        }
    }

    std::vector<std::vector<uint32_t>> samples() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSamples;
    }
    int others() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOthers;
    }

private:
    std::mutex mMutex;
    std::vector<std::vector<uint32_t>> mSamples;  // guarded by mMutex
    int mOthers = 0;                              // key and battery records, guarded by mMutex
    std::vector<std::jthread> mThreads;           // last: joined before the samples go
};

// At 100 samples a second, one sample finds five ready readers in each round; over 2 s of
// samples (a window of sample numbers all five were connected for) their shares differ by one
// at most.
TEST_F(HighfrqIntegrationTest, FiveReadersGetSharesWithinOneSample) {
    std::vector<std::unique_ptr<RecordClient>> clients;
    for (int slot = 0; slot < 5; ++slot) {
        clients.push_back(connectIntoSlot(slot));
    }
    constexpr uint32_t kWindow = 200;  // 2 s of samples
    SampleCollector collector(clients);
    uint32_t first = 0;
    auto windowCovered = [&] {
        const auto samples = collector.samples();
        first = 0;
        for (const auto& mine : samples) {
            if (mine.empty()) {
                return false;
            }
            first = std::max(first, mine.front());
        }
        return std::all_of(samples.begin(), samples.end(),
                           [&](const auto& mine) { return mine.back() >= first + kWindow + 5; });
    };
    const auto end = Clock::now() + 10s;
    while (!windowCovered() && Clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    const auto samples = collector.samples();
    std::vector<size_t> shares;
    std::set<uint32_t> all;
    for (const auto& mine : samples) {
        shares.push_back(static_cast<size_t>(
            std::count_if(mine.begin(), mine.end(), [&](uint32_t n) { return n >= first && n < first + kWindow; })));
        all.insert(mine.begin(), mine.end());
    }
    std::ostringstream text;
    for (size_t share : shares) {
        text << share << " ";
    }
    ASSERT_TRUE(windowCovered()) << "shares " << text.str();
    // The first battery record is due 11 s after the start; a record outside the sample numbering
    // would take a turn of its own.
    ASSERT_EQ(collector.others(), 0);
    const auto [fewest, most] = std::minmax_element(shares.begin(), shares.end());
    EXPECT_LE(*most - *fewest, 1u) << "shares " << text.str();
    size_t total = 0;
    for (const auto& mine : samples) {
        total += mine.size();
    }
    EXPECT_EQ(all.size(), total) << "a sample went to two readers";
}

// A client that connects first and never reads: the reader beside it gets every second sample
// while the idle one's socket has room and every sample after, and the idle one is closed within
// 6 s of its socket running out of room.
TEST_F(HighfrqIntegrationTest, AClientThatNeverReadsLosesItsSlot) {
    auto idle = connectIntoSlot(0, RecordClient::Link::Narrow);
    auto reader = connectIntoSlot(1);
    std::vector<uint32_t> share;
    while (share.size() < 10) {
        const Bytes block = reader->nextOfType(1, 1s);
        ASSERT_FALSE(block.empty()) << "the reader got " << share.size() << " samples";
        share.push_back(le32(block, 4));
    }
    for (size_t i = 1; i < share.size(); ++i) {
        EXPECT_EQ(share[i], share[i - 1] + 2) << "sample " << i;
    }
    // The idle socket runs out of room after some seconds: then the reader takes every sample.
    uint32_t previous = share.back();
    int run = 0;
    Clock::time_point full{};
    for (const auto end = Clock::now() + 60s; run < 5 && Clock::now() < end;) {
        const Bytes block = reader->nextOfType(1, 1s);
        ASSERT_FALSE(block.empty());
        const uint32_t sample = le32(block, 4);
        if (sample != previous + 1) {
            run = 0;
            full = Clock::now();
        } else {
            ++run;
        }
        previous = sample;
    }
    ASSERT_EQ(run, 5) << "the idle client kept taking samples";
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(full + 6s - Clock::now());
    EXPECT_TRUE(mServer.waitFor("HighfrqServer send client exit, [0]", 1, left))
        << "not closed within 6 s of running out of room";
    EXPECT_GE(Clock::now() - full, 4s) << "closed before its 5 s";
    EXPECT_TRUE(idle->closedByServer(3s));
    expectForwardedUnchanged(reader->nextOfType(1, 1s));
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
    // Records are flowing. Each record goes to one client, and the set-up's port probe may hold
    // a slot for a moment, so which of the three receives the first ones is not fixed.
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
