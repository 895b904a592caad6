// Tests of the high-frequency server on loopback with a fake clock, battery and shell, the
// simulated camera's IMU and the simulated board's key GPIOs.
#include "highfreq/HighfrqServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakePeriodClock.h"
#include "LoopbackClient.h"
#include "board/BoardInputs.h"
#include "board_io/BoardRoot.h"
#include "common/ScopedBoardRoot.h"
#include "highfreq/BoardRecordFeed.h"
#include "highfreq/HighfrqRecords.h"
#include "zv/Context.hpp"
#include "zv/sim/SimControl.hpp"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr size_t kImuBlock = 48;  // the simulated camera's IMU block

// A 248-byte record whose bytes 20..23 carry a sequence number, to tell records apart.
Bytes numberedRecord(uint32_t n) {
    HighfrqRecords::Record record = HighfrqRecords::keyRecord(HighfrqRecords::kFirstKeyId, 0);
    std::memcpy(&record[20], &n, sizeof n);
    return Bytes(record.begin(), record.end());
}

uint32_t numberOf(const Bytes& record) {
    uint32_t n = 0;
    std::memcpy(&n, &record[20], sizeof n);
    return n;
}

template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The server's end of a loopback connection as the kernel lists it in /proc/net/tcp: what the
// server did to the socket, seen without reading from the client (which would make room).
struct ServerEnd {
    unsigned state = 0;              // 1 established; anything else once the server has closed it
    unsigned timer = 0;              // 0 none, 1 retransmit, 2 keep-alive, 4 zero-window probe
    unsigned long expiresTicks = 0;  // until the timer fires, in 1/100 s
};

std::optional<ServerEnd> serverEnd(int serverPort, int clientPort) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // heading
    while (std::getline(table, line)) {
        unsigned local = 0;
        unsigned remote = 0;
        ServerEnd end;
        if (sscanf(line.c_str(), " %*d: %*x:%x %*x:%x %x %*x:%*x %x:%lx", &local, &remote, &end.state, &end.timer,
                   &end.expiresTicks) == 5 &&
            static_cast<int>(local) == serverPort && static_cast<int>(remote) == clientPort) {
            return end;
        }
    }
    return std::nullopt;
}

// Collects the numbers of the records one client receives, on a thread of its own.
class Collector {
public:
    explicit Collector(LoopbackClient& client)
        : mThread([this, &client](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const Bytes record = client.read(248, 50ms);
                  if (!record.empty()) {
                      std::lock_guard<std::mutex> lock(mMutex);
                      mNumbers.push_back(numberOf(record));
                  }
              }
          }) {}

    std::vector<uint32_t> numbers() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mNumbers;
    }
    // True when the last `count` records were numbered consecutively: nobody else took any.
    bool endsWithRun(size_t count) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mNumbers.size() < count) {
            return false;
        }
        for (size_t i = mNumbers.size() - count + 1; i < mNumbers.size(); ++i) {
            if (mNumbers[i] != mNumbers[i - 1] + 1) {
                return false;
            }
        }
        return true;
    }

private:
    std::mutex mMutex;
    std::vector<uint32_t> mNumbers;  // guarded by mMutex
    std::jthread mThread;            // last: stopped and joined before the numbers go
};

class HighfrqServerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board::BoardRoot::prepare());
        mServer = std::make_unique<HighfrqServer>(0, dependencies());
        // The board's key monitors and battery thread, wired to the server as the app wires them.
        mInputs = std::make_unique<BoardInputs>(inputDependencies(), std::make_shared<BoardRecordFeed>(mServer->inlet()));
        ASSERT_EQ(mServer->start(), 0);
        ASSERT_GT(mServer->localPort(), 0);
    }
    void TearDown() override {
        mServer.reset();
        mInputs.reset();
    }

    HighfrqServer::Dependencies dependencies() {
        return {
            .device =
                [this] {
                    std::lock_guard<std::mutex> lock(mMutex);
                    ++mDeviceLookups;
                    return mDevice;
                },
            .clock = mClock,
            .startInputs = [this] { mInputs->start(); },
            .stopInputs = [this] { mInputs->stopBattery(); },
        };
    }
    BoardInputs::Dependencies inputDependencies() {
        return {
            .clock = mClock,
            .readBattery = [] { return BatteryReading{63, 3905}; },
            .runCommand =
                [this](const std::string& command) {
                    std::lock_guard<std::mutex> lock(mMutex);
                    mCommands.push_back(command);
                    return 0;
                },
        };
    }

    int deviceLookups() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDeviceLookups;
    }
    void setDevice(std::shared_ptr<zv::Device> device) {
        std::lock_guard<std::mutex> lock(mMutex);
        mDevice = std::move(device);
    }
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCommands;
    }

    // Connects one client and waits until the server has accepted it (every accept looks the
    // camera up), so clients take table slots in connection order.
    std::unique_ptr<LoopbackClient> connectClient(LoopbackClient::Link link = LoopbackClient::Link::Loopback) {
        const int before = deviceLookups();
        auto client = std::make_unique<LoopbackClient>(mServer->localPort(), link);
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(eventually([&] { return deviceLookups() > before; }));
        return client;
    }

    void push(const Bytes& record) { ASSERT_EQ(mServer->pushRecord(record.data(), record.size()), 0); }

    ScopedBoardRoot mBoardRoot{"zv-highfreq-test"};
    std::shared_ptr<FakePeriodClock> mClock = std::make_shared<FakePeriodClock>();
    std::mutex mMutex;
    std::shared_ptr<zv::Device> mDevice;   // guarded by mMutex
    int mDeviceLookups = 0;                // guarded by mMutex
    std::vector<std::string> mCommands;    // guarded by mMutex
    std::unique_ptr<BoardInputs> mInputs;
    std::unique_ptr<HighfrqServer> mServer;
};

TEST_F(HighfrqServerTest, SendsRecordsWholeAndInOrder) {
    auto client = connectClient();
    const std::vector<Bytes> records = {numberedRecord(1), numberedRecord(2), numberedRecord(3)};
    for (const Bytes& record : records) {
        push(record);
    }
    for (const Bytes& record : records) {
        EXPECT_EQ(client->read(248), record);
    }
}

TEST_F(HighfrqServerTest, WithoutClientsTheFirstFourRecordsWaitAndLaterOnesAreDropped) {
    for (uint32_t n = 1; n <= 6; ++n) {
        push(numberedRecord(n));
    }
    auto client = connectClient();
    for (uint32_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(client->read(248), numberedRecord(n));
    }
    EXPECT_TRUE(client->read(248, 200ms).empty());
}

// Each record goes to one client only, all of them arrive, and consecutive records alternate
// between the two clients.
TEST_F(HighfrqServerTest, TwoClientsTakeConsecutiveRecordsInTurn) {
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    clients.push_back(connectClient());
    clients.push_back(connectClient());
    Collector first(*clients[0]);
    Collector second(*clients[1]);
    constexpr uint32_t kRecords = 40;
    for (uint32_t n = 0; n < kRecords; ++n) {  // one at a time: each finds both clients ready
        push(numberedRecord(n));
        ASSERT_TRUE(eventually([&] { return first.numbers().size() + second.numbers().size() == n + 1; }));
    }
    const std::vector<uint32_t> a = first.numbers();
    const std::vector<uint32_t> b = second.numbers();
    std::set<uint32_t> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    EXPECT_EQ(all.size(), kRecords);  // no record was sent twice or lost
    ASSERT_EQ(a.size(), kRecords / 2);
    ASSERT_EQ(b.size(), kRecords / 2);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i] % 2, 0u) << "the first client's record " << i;
        EXPECT_EQ(b[i] % 2, 1u) << "the second client's record " << i;
    }
}

// Records pushed for 2 s, a few per round, spread evenly over five readers.
TEST_F(HighfrqServerTest, FiveReadersGetSharesWithinOneRecord) {
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    std::vector<std::unique_ptr<Collector>> collectors;
    for (int i = 0; i < HighfrqServer::kMaxClients; ++i) {
        clients.push_back(connectClient());
        collectors.push_back(std::make_unique<Collector>(*clients.back()));
    }
    uint32_t pushed = 0;
    for (const auto end = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < end;) {
        push(numberedRecord(pushed++));
        std::this_thread::sleep_for(2ms);
    }
    auto total = [&] {
        size_t sum = 0;
        for (auto& collector : collectors) {
            sum += collector->numbers().size();
        }
        return sum;
    };
    size_t settled = 0;
    ASSERT_TRUE(eventually(
        [&] {
            const size_t before = total();
            std::this_thread::sleep_for(200ms);
            settled = total();
            return settled == before;
        },
        5s));
    std::set<uint32_t> all;
    std::vector<size_t> shares;
    for (auto& collector : collectors) {
        const std::vector<uint32_t> numbers = collector->numbers();
        all.insert(numbers.begin(), numbers.end());
        shares.push_back(numbers.size());
    }
    EXPECT_EQ(all.size(), settled) << "a record went to two readers";
    EXPECT_GT(settled, pushed / 2) << "of " << pushed << " pushed";
    const auto [fewest, most] = std::minmax_element(shares.begin(), shares.end());
    EXPECT_LE(*most - *fewest, 1u) << "shares " << shares[0] << " " << shares[1] << " " << shares[2] << " "
                                   << shares[3] << " " << shares[4];
}

// A client that never reads: it takes its turn while its socket has room, then the records go
// to the reader beside it, and it is closed once its socket has had no room for five seconds.
TEST_F(HighfrqServerTest, AClientThatNeverReadsIsPassedOverThenClosedAfterFiveSeconds) {
    auto idle = connectClient(LoopbackClient::Link::Narrow);  // first in the table
    auto reader = connectClient();
    // One record per round: without turns the first slot would take them all. Few enough that
    // the idle client's small buffers are still far from full.
    for (uint32_t n = 0; n < 10; ++n) {
        push(numberedRecord(n));
        std::this_thread::sleep_for(10ms);
    }
    std::vector<uint32_t> share;
    for (Bytes record = reader->read(248, 300ms); !record.empty(); record = reader->read(248, 300ms)) {
        share.push_back(numberOf(record));
    }
    EXPECT_EQ(share, (std::vector<uint32_t>{1, 3, 5, 7, 9}));

    // Fill the idle client's socket: once it has no room, the reader takes every record. The
    // pace stays well below one record per round, so that the reader alone keeps up and no
    // record is dropped: a gap in its numbers means the idle client took one.
    Collector collector(*reader);
    std::jthread producer([this](std::stop_token stop) {
        for (uint32_t n = 1000; !stop.stop_requested() && n < 10000; ++n) {
            const Bytes record = numberedRecord(n);
            mServer->pushRecord(record.data(), record.size());
            std::this_thread::sleep_for(8ms);
        }
    });
    ASSERT_TRUE(eventually([&] { return collector.endsWithRun(20); }, 30s)) << "the idle client kept taking records";
    const int port = mServer->localPort();
    const int idlePort = idle->localPort();
    ASSERT_EQ(serverEnd(port, idlePort).value_or(ServerEnd{}).state, 1u);
    mClock->advance(4900ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(serverEnd(port, idlePort).value_or(ServerEnd{}).state, 1u) << "closed before its five seconds";
    mClock->advance(100ms);
    EXPECT_TRUE(eventually([&] { return serverEnd(port, idlePort).value_or(ServerEnd{}).state != 1u; }, 2s));
    producer.request_stop();
    producer.join();
    EXPECT_TRUE(idle->closedByServer());  // what was queued, then the end
    EXPECT_FALSE(reader->closedByServer(200ms));
}

// Every client socket probes a silent peer after 10 s, so a peer gone without a close frees its
// slot.
TEST_F(HighfrqServerTest, ClientSocketsProbeASilentPeer) {
    auto client = connectClient();
    std::optional<ServerEnd> end;
    EXPECT_TRUE(eventually([&] {
        end = serverEnd(mServer->localPort(), client->localPort());
        return end && end->timer == 2u;
    })) << "timer " << (end ? static_cast<int>(end->timer) : -1);
    ASSERT_TRUE(end.has_value());
    EXPECT_GT(end->expiresTicks, 800u);
    EXPECT_LE(end->expiresTicks, 1000u);
}

TEST_F(HighfrqServerTest, ASixthClientIsClosedAtOnce) {
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(connectClient());
    }
    testing::internal::CaptureStdout();
    auto sixth = connectClient();
    EXPECT_TRUE(sixth->closedByServer());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("HighfrqServer max connected overflow, ignore new accept "), std::string::npos);
    EXPECT_EQ(deviceLookups(), 6);  // the IMU was started for the sixth one too
    push(numberedRecord(7));
    bool delivered = false;
    for (auto& client : clients) {
        delivered = delivered || client->read(248, 300ms) == numberedRecord(7);
    }
    EXPECT_TRUE(delivered);
}

TEST_F(HighfrqServerTest, ADisconnectRequestClosesOnlyTheFirstClient) {
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectClient());
    }
    mServer->setDisconnectRequest(1);
    EXPECT_TRUE(clients[0]->closedByServer());
    for (int i = 1; i < 3; ++i) {
        EXPECT_FALSE(clients[i]->closedByServer(200ms)) << "client " << i;
    }
    mServer->setDisconnectRequest(0);
    EXPECT_FALSE(clients[1]->closedByServer(100ms));
}

TEST_F(HighfrqServerTest, ClientInputIsDiscardedWithoutStallingOthers) {
    auto noisy = connectClient();
    auto quiet = connectClient();
    std::jthread flood([&](std::stop_token stop) {
        std::vector<uint8_t> junk(4096, 0xA5);
        while (!stop.stop_requested()) {
            if (::send(noisy->fd(), junk.data(), junk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    std::this_thread::sleep_for(100ms);
    // Pairs of records: each round hands one to each ready client, so the quiet client takes
    // its half while the noisy one keeps sending.
    std::set<uint32_t> quietGot;
    for (uint32_t n = 0; n < 20; n += 2) {
        push(numberedRecord(n));
        push(numberedRecord(n + 1));
        const Bytes record = quiet->read(248, 500ms);
        ASSERT_FALSE(record.empty()) << "after record " << n;
        quietGot.insert(numberOf(record));
    }
    EXPECT_EQ(quietGot.size(), 10u);
    flood.request_stop();
    flood.join();
    EXPECT_FALSE(noisy->closedByServer(200ms));
}

TEST_F(HighfrqServerTest, FiftyResetConnectionsLeaveTheServerServing) {
    for (int i = 0; i < 50; ++i) {
        LoopbackClient client(mServer->localPort());
        ASSERT_TRUE(client.connected());
        client.resetConnection();
    }
    ASSERT_TRUE(eventually([&] { return deviceLookups() == 50; }));
    auto client = connectClient();
    push(numberedRecord(99));
    EXPECT_EQ(client->read(248), numberedRecord(99));
}

TEST_F(HighfrqServerTest, StopIsPromptClosesClientsAndRefusesLaterRecords) {
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectClient());
    }
    std::this_thread::sleep_for(50ms);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(mServer->stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    for (auto& client : clients) {
        EXPECT_TRUE(client->closedByServer(1s));
    }
    const Bytes record = numberedRecord(1);
    EXPECT_EQ(mServer->pushRecord(record.data(), record.size()), -1);
    EXPECT_FALSE(LoopbackClient(mServer->localPort()).connected());
}

// Producers keep pushing from their own threads while the server stops.
TEST_F(HighfrqServerTest, ProducersMayPushWhileTheServerStops) {
    auto client = connectClient();
    std::vector<std::jthread> producers;
    for (int p = 0; p < 3; ++p) {
        producers.emplace_back([this, p](std::stop_token stop) {
            const Bytes record = numberedRecord(static_cast<uint32_t>(p));
            while (!stop.stop_requested()) {
                mServer->pushRecord(record.data(), record.size());
            }
        });
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(mServer->stop(), 0);
    std::this_thread::sleep_for(20ms);
    producers.clear();
}

TEST_F(HighfrqServerTest, ABatteryRecordEveryElevenSeconds) {
    auto client = connectClient();
    ASSERT_TRUE(mClock->settled());
    for (int s = 0; s < 10; ++s) {
        mClock->advance(1s);
        ASSERT_TRUE(mClock->settled());
    }
    EXPECT_TRUE(client->read(248, 100ms).empty());
    mClock->advance(1s);
    const HighfrqRecords::Record expected = HighfrqRecords::batteryRecord(63, 3905);
    EXPECT_EQ(client->read(248), Bytes(expected.begin(), expected.end()));
}

TEST_F(HighfrqServerTest, ResetKeyHoldSendsItsRecordAndRecordsTheReboot) {
    auto client = connectClient();
    const std::string value = board::BoardRoot::path("/sys/class/gpio/gpio227/value");
    auto setLevel = [&](char level) {
        const int fd = ::open(value.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, &level, 1, 0), 1);
        ::close(fd);
    };
    setLevel('0');  // pressed: the line is active low
    const Bytes record = client->read(248, 3s);
    setLevel('1');
    const HighfrqRecords::Record expected = HighfrqRecords::keyRecord(21, 1);
    EXPECT_EQ(record, Bytes(expected.begin(), expected.end()));
    EXPECT_EQ(record[16], 21);
    EXPECT_EQ(record[18], 2);
    ASSERT_TRUE(eventually([&] { return !commands().empty(); }));
    EXPECT_EQ(commands(), std::vector<std::string>{"sync && sleep 1 && reboot"});
}

TEST_F(HighfrqServerTest, ARecordLongerThanABufferIsRefused) {
    const Bytes tooLong(8192, 1);
    EXPECT_EQ(mServer->pushRecord(tooLong.data(), tooLong.size()), -1);
}

// With the simulated camera: IMU blocks start flowing when a client connects, and follow the
// camera to its next enumeration.
class HighfrqServerImuTest : public HighfrqServerTest {
protected:
    static std::shared_ptr<zv::Device> attachedDevice() {
        zv::Context context;
        std::shared_ptr<zv::DeviceList> list;
        eventually([&] {
            list = context.queryDeviceList();
            return list->deviceCount() > 0;
        });
        return list->deviceCount() > 0 ? list->getDevice(0) : nullptr;
    }

    static void expectImuBlock(const Bytes& block) {
        ASSERT_EQ(block.size(), kImuBlock);
        const uint8_t prefix[4] = {1, 0, 16, 1};
        EXPECT_EQ(std::memcmp(block.data(), prefix, 4), 0);
        uint32_t magic = 0;
        std::memcpy(&magic, &block[8], 4);
        EXPECT_EQ(magic, 0x4321u);
    }
};

TEST_F(HighfrqServerImuTest, ImuBlocksReachTheClientUnchanged) {
    setDevice(attachedDevice());
    auto client = connectClient();
    uint32_t previous = 0;
    for (int i = 0; i < 20; ++i) {
        const Bytes block = client->read(kImuBlock);
        expectImuBlock(block);
        uint32_t sequence = 0;
        std::memcpy(&sequence, &block[4], 4);
        if (i > 0) {
            EXPECT_GT(sequence, previous);
        }
        previous = sequence;
    }
    EXPECT_TRUE(mServer->imuStarted());
}

TEST_F(HighfrqServerImuTest, TheCameraMayOutliveTheServer) {
    std::shared_ptr<zv::Device> device = attachedDevice();
    setDevice(device);
    auto client = connectClient();
    expectImuBlock(client->read(kImuBlock));
    mServer.reset();
    std::this_thread::sleep_for(100ms);  // about ten IMU blocks find no server
    device->setImuDataCallback(nullptr);
}

TEST_F(HighfrqServerImuTest, ImuFollowsTheCameraToItsNewEnumeration) {
    setDevice(attachedDevice());
    auto client = connectClient();
    expectImuBlock(client->read(kImuBlock));
    zv::sim::unplug();
    setDevice(nullptr);
    client->read(4 * kImuBlock, 100ms);  // what was already sent or cached
    EXPECT_TRUE(client->read(kImuBlock, 300ms).empty());
    zv::sim::plug();
    setDevice(attachedDevice());
    ASSERT_EQ(mServer->cameraReplaced(), 0);
    const Bytes block = client->read(kImuBlock);
    expectImuBlock(block);
    uint32_t sequence = 99;
    std::memcpy(&sequence, &block[4], 4);
    EXPECT_LT(sequence, 50u);  // counted from the new registration
}

}  // namespace
