// The C interface against the control server on loopback, a discovery answerer that lifts the
// box's pause when probed, and a high-frequency port that sends the box's own records.
#include "zvclient/zvclient_c.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "control/TcpServer.h"
#include "highfreq/HighfrqRecords.h"

using namespace std::chrono_literals;

namespace {

// A socket of the type bound to a free loopback port (the caller closes it); -1 on failure.
int boundSocket(int type, uint16_t& port) {
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname then reads
    // back into port.
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(at);
    // When socket fails, fd < 0 short-circuits the condition, so bind and getsockname are never
    // called on -1.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(at.sin_port);
    return fd;
}

// Answers discovery probes with one identity and lifts the pause, as the box does; its thread
// is joined when it goes away.
class DiscoveryAnswerer {
public:
    // mPort is declared before mFd, so its zero initializer runs first and the port boundSocket
    // writes is kept; the thread starts only in the body, once every member is initialized.
    explicit DiscoveryAnswerer(std::atomic<bool>& paused) : mPaused(paused), mFd(boundSocket(SOCK_DGRAM, mPort)) {
        mThread = std::thread([this] { run(); });
    }
    // Setting mStop and joining before close keeps the thread from polling a closed descriptor;
    // the thread sees the flag within one 20 ms poll.
    ~DiscoveryAnswerer() {
        mStop = true;
        mThread.join();
        ::close(mFd);
    }
    uint16_t port() const { return mPort; }
    int probes() const { return mProbes.load(); }

private:
    void run() {
        while (!mStop) {
            pollfd p{mFd, POLLIN, 0};
            // The 20 ms bound is what lets the loop notice mStop; a timeout or poll error just
            // goes round again.
            if (::poll(&p, 1, 20) != 1) continue;
            char buffer[128];
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t n = ::recvfrom(mFd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
            // Only a datagram equal to the exact probe text counts; anything else, including an
            // empty read or one filling the 128-byte buffer, is dropped without an answer.
            if (n <= 0 || std::string(buffer, static_cast<size_t>(n)) != "ZVDISCOVER 1 PROBE") continue;
            ++mProbes;
            // The pause is lifted before the identity is sent, so a client that goes on once it
            // has the answer finds the control server unpaused.
            mPaused = false;
            const std::string answer = "ZVDISCOVER 1 IDENTITY\nserial=ZV123\nfirmware=2.1.0\nkind=box\n";
            ::sendto(mFd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    std::atomic<bool>& mPaused;
    uint16_t mPort = 0;
    int mFd;
    std::atomic<bool> mStop{false};
    std::atomic<int> mProbes{0};
    std::thread mThread;
};

class CInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        control::ControlDispatcher::Hooks hooks;
        // Scripted handler: int and bool reads return fixed five-slot ranges, struct reads 33
        // bytes of 0x5A, and every call on id 2002 fails, which the client sees as status 0xFFFF.
        hooks.property = [](ZVPropertyID id, ZVPropertyDataType type, bool set, void* data, uint32_t* length,
                            uint32_t, bool& ok) {
            if (type == ZV_PROPERTY_TYPE_INT && !set) {
                const int32_t range[5] = {-7, 9, -9, 1, 1};
                std::memcpy(data, range, sizeof(range));
            } else if (type == ZV_PROPERTY_TYPE_BOOL && !set) {
                const uint8_t range[5] = {1, 1, 0, 0, 1};  // a bool's range is one byte a slot
                std::memcpy(data, range, sizeof(range));
            } else if (type == ZV_PROPERTY_TYPE_STRUCT && !set) {
                std::memset(data, 0x5A, 33);
                *length = 33;
            }
            ok = id != 2002;
        };
        hooks.linkStates = [] { return std::pair<int32_t, int32_t>{0, 1}; };
        TcpServer::Options options;
        // The server asks this lambda whether it is paused, so tests pause the box by setting
        // mPaused, and the answerer's probe handling lifts it.
        options.paused = [this] { return mPaused.load(); };
        ASSERT_EQ(mServer.start(0, hooks, options), 0);
        // The tests pass port 0 to zvc_discover and still reach the answerer, and connecting to a
        // paused box probes it, so the library takes its discovery port from this variable;
        // TearDown removes it.
        setenv("ZV_DISCOVER_PORT", std::to_string(mAnswerer.port()).c_str(), 1);
    }
    void TearDown() override {
        // zvc_close takes null, so this also holds for tests that never connected.
        zvc_close(mBox);
        unsetenv("ZV_DISCOVER_PORT");
    }
    void connect() {
        ASSERT_EQ(zvc_connect("127.0.0.1", static_cast<uint16_t>(mServer.boundPort()), 2000, &mBox), ZVC_OK);
    }

    // Declared before mAnswerer and mServer, which both read it, so it is destroyed after both of
    // them.
    std::atomic<bool> mPaused{false};
    DiscoveryAnswerer mAnswerer{mPaused};
    TcpServer mServer;
    zvc_box* mBox = nullptr;
};

}  // namespace

TEST_F(CInterfaceTest, DiscoversTheBoxAndCountsAnswersBeyondTheCapacity) {
    zvc_box_identity boxes[2];
    size_t found = 0;
    // Room for two identities but only one answerer, so found must be exactly 1.
    ASSERT_EQ(zvc_discover("127.0.0.1", 0, 300, boxes, 2, &found), ZVC_OK);
    ASSERT_EQ(found, 1u);
    EXPECT_STREQ(boxes[0].address, "127.0.0.1");
    EXPECT_STREQ(boxes[0].serial, "ZV123");
    EXPECT_STREQ(boxes[0].firmware, "2.1.0");
    EXPECT_STREQ(boxes[0].kind, "box");
    // With no buffer and zero capacity the call still succeeds and counts the answers it could not
    // store.
    EXPECT_EQ(zvc_discover("127.0.0.1", 0, 300, nullptr, 0, &found), ZVC_OK);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(zvc_discover("127.0.0.1", static_cast<uint16_t>(mServer.boundPort()), 100, boxes, 2, &found),
              ZVC_ERR_NOT_FOUND) << "nothing answers probes on the control port";
    // A host that is not a dotted address is an argument error, not a search that finds nothing.
    EXPECT_EQ(zvc_discover("not an address", 0, 100, boxes, 2, &found), ZVC_ERR_ARGUMENT);
}

TEST_F(CInterfaceTest, ConnectingToAPausedBoxProbesItAndGoesOn) {
    // Paused before connecting, so connect can proceed only after its probe makes the answerer
    // lift the pause.
    mPaused = true;
    connect();
    EXPECT_GE(mAnswerer.probes(), 1);
    int32_t value = 0;
    ASSERT_EQ(zvc_get_int(mBox, 2004, &value), ZVC_OK);
    // The handler's int range begins with -7, and zvc_get_int returns that first slot.
    EXPECT_EQ(value, -7);
    // Paused again, as after a camera event: the next request probes once more.
    mPaused = true;
    int on = 0;
    ASSERT_EQ(zvc_get_bool(mBox, 81, &on), ZVC_OK);
    EXPECT_EQ(on, 1);
    EXPECT_GE(mAnswerer.probes(), 2);
    EXPECT_EQ(zvc_resume(mBox), ZVC_OK);
}

TEST_F(CInterfaceTest, SetsReportTheStatusAndTheProblem) {
    connect();
    EXPECT_EQ(zvc_set_int(mBox, 2004, 3), ZVC_OK);
    EXPECT_EQ(zvc_set_bool(mBox, 81, 1), ZVC_OK);
    // Id 2002 is the one the handler fails, so the set is refused and its status word is kept for
    // zvc_last_status.
    EXPECT_EQ(zvc_set_int(mBox, 2002, 3), ZVC_ERR_REFUSED);
    EXPECT_EQ(zvc_last_status(mBox), 0xFFFF);
    char problem[128];
    // The return value is the length of the whole message, which the cut buffer below also checks.
    const size_t length = zvc_last_problem(mBox, problem, sizeof(problem));
    EXPECT_EQ(length, std::strlen(problem));
    EXPECT_NE(std::string(problem).find("0xFFFF"), std::string::npos) << problem;
    char cut[8];
    EXPECT_EQ(zvc_last_problem(mBox, cut, sizeof(cut)), length) << "the whole length, though cut";
    // With an 8-byte buffer the text is cut to 7 characters plus the terminator, while the return
    // value still gives the full length.
    EXPECT_EQ(std::strlen(cut), sizeof(cut) - 1);
}

TEST_F(CInterfaceTest, RecordsGoIntoTheCallersBufferOrSayHowBigItMustBe) {
    connect();
    uint8_t small[8];
    size_t size = 0;
    // Eight bytes cannot hold the 33-byte record, so the call fails with a buffer error but writes
    // the needed size.
    EXPECT_EQ(zvc_get_struct(mBox, 1035, small, sizeof(small), &size), ZVC_ERR_BUFFER);
    EXPECT_EQ(size, 33u);
    // Sizing the buffer from the size reported by the failed call makes the second call succeed.
    std::vector<uint8_t> record(size);
    ASSERT_EQ(zvc_get_struct(mBox, 1035, record.data(), record.size(), &size), ZVC_OK);
    EXPECT_EQ(record, std::vector<uint8_t>(33, 0x5A));
    EXPECT_EQ(zvc_set_struct(mBox, 1035, record.data(), record.size()), ZVC_OK);

    char json[600];
    // size reports the text length without the terminator, matching strlen.
    ASSERT_EQ(zvc_device_info(mBox, json, sizeof(json), &size), ZVC_OK);
    EXPECT_EQ(size, std::strlen(json));
    EXPECT_NE(std::string(json).find("\"ExtensionInfo\""), std::string::npos);
    char tiny[4];
    EXPECT_EQ(zvc_device_info(mBox, tiny, sizeof(tiny), &size), ZVC_ERR_BUFFER);
}

TEST_F(CInterfaceTest, NamesAndNumbersGiveIds) {
    struct Case {
        const char* name;
        int result;
        uint32_t id;
    };
    // "0x413" is hexadecimal 1043; "-1", the empty name and 4294967296, one past the largest
    // uint32, are all rejected.
    const Case cases[] = {{"upload", ZVC_OK, 4039},  {"led", ZVC_OK, 1044},          {"1043", ZVC_OK, 1043},
                          {"0x413", ZVC_OK, 0x413},  {"no_such", ZVC_ERR_NOT_FOUND, 0}, {"", ZVC_ERR_NOT_FOUND, 0},
                          {"-1", ZVC_ERR_NOT_FOUND, 0}, {"4294967296", ZVC_ERR_NOT_FOUND, 0}};
    for (const Case& c : cases) {
        uint32_t id = 0;
        EXPECT_EQ(zvc_property_id(c.name, &id), c.result) << c.name;
        // Failing rows expect 0, which is also the value the loop sets before each call.
        EXPECT_EQ(id, c.id) << c.name;
    }
}

TEST_F(CInterfaceTest, BadArgumentsAndUnreachableBoxesAreErrorCodes) {
    // Set to a non-null value first, so the next check shows that a failed connect writes null.
    zvc_box* box = reinterpret_cast<zvc_box*>(1);
    EXPECT_EQ(zvc_connect(nullptr, 0, 100, &box), ZVC_ERR_ARGUMENT);
    EXPECT_EQ(box, nullptr);
    // Nothing listens on loopback port 1, so the connection itself fails within the 300 ms.
    EXPECT_EQ(zvc_connect("127.0.0.1", 1, 300, &box), ZVC_ERR_CONNECT) << "nothing listens on port 1";
    EXPECT_EQ(zvc_heartbeat(nullptr), ZVC_ERR_ARGUMENT);
    int32_t value = 0;
    EXPECT_EQ(zvc_get_int(nullptr, 2004, &value), ZVC_ERR_ARGUMENT);
    connect();
    EXPECT_EQ(zvc_get_int(mBox, 2004, nullptr), ZVC_ERR_ARGUMENT);
    EXPECT_EQ(zvc_get_struct(mBox, 1035, nullptr, 4, nullptr), ZVC_ERR_ARGUMENT);
    EXPECT_EQ(zvc_upload(mBox, nullptr, 10, nullptr, nullptr), ZVC_ERR_ARGUMENT);
    uint32_t id = 0;
    EXPECT_EQ(zvc_property_id(nullptr, &id), ZVC_ERR_ARGUMENT);
    // Unknown codes still get a text, here one distinct from the silent error's.
    EXPECT_STRNE(zvc_error_text(ZVC_ERR_SILENT), zvc_error_text(12345));
    // Closing null must do nothing and return normally.
    zvc_close(nullptr);
}

TEST_F(CInterfaceTest, AnUploadTheBoxRefusesCallsNoProgress) {
    connect();
    // 20000 bytes of 0x11; this server's handler has no upload, so the box refuses it.
    const std::vector<uint8_t> image(20000, 0x11);
    int calls = 0;
    const int result = zvc_upload(
        mBox, image.data(), image.size(),
        [](size_t, size_t, void* user) {
            // Each progress call bumps the counter passed as user, so a refused upload must leave
            // it at 0.
            ++*static_cast<int*>(user);
            return 0;
        },
        &calls);
    EXPECT_EQ(result, ZVC_ERR_REFUSED) << "this server has no upload";
    EXPECT_EQ(zvc_last_status(mBox), 0xFFFF);
    EXPECT_EQ(calls, 0);
}

// The high-frequency port sends an IMU block, the box's key and battery records, then a byte
// of no known record type.
TEST(CInterfaceHighfreqTest, ParsesTheBoxsRecordsAndStopsOutOfStep) {
    uint16_t port = 0;
    const int listener = boundSocket(SOCK_STREAM, port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // A 48-byte block with first byte 1, sequence 77 at offset 4 and three floats at offset 20,
    // copied in host byte order, which the test reads back as an IMU record.
    std::vector<uint8_t> bytes(48, 0);
    bytes[0] = 1;
    const uint32_t sequence = 77;
    const float accel[3] = {0.5F, -1.0F, 9.75F};
    std::memcpy(&bytes[4], &sequence, 4);
    std::memcpy(&bytes[20], accel, sizeof(accel));
    const auto key = HighfrqRecords::keyRecord(HighfrqRecords::kFirstKeyId, HighfrqRecords::kLongPress);
    const auto battery = HighfrqRecords::batteryRecord(64, 3900);
    bytes.insert(bytes.end(), key.begin(), key.end());
    bytes.insert(bytes.end(), battery.begin(), battery.end());
    // The trailing byte 9 matches no record type, so the fourth read must report a format error.
    bytes.push_back(9);
    // Accepts, sends everything, then blocks in recv until the reader closes, so the stream stays
    // open and the fourth read's error comes from the bad byte rather than an end of stream.
    std::thread sender([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        // If accept fails the thread just ends, so the join below still returns.
        if (fd < 0) return;
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char ignored;
        ::recv(fd, &ignored, 1, 0);  // until the reader closes
        ::close(fd);
    });
    zvc_highfreq* stream = nullptr;
    ASSERT_EQ(zvc_highfreq_connect("127.0.0.1", port, &stream), ZVC_OK);
    zvc_record r{};
    // Each read returns 1 for one whole record, waiting at most 2000 ms.
    ASSERT_EQ(zvc_highfreq_next(stream, &r, 2000), 1);
    EXPECT_EQ(r.kind, ZVC_RECORD_IMU);
    EXPECT_EQ(r.sequence, 77u);
    EXPECT_FLOAT_EQ(r.accel[2], 9.75F);
    ASSERT_EQ(zvc_highfreq_next(stream, &r, 2000), 1);
    EXPECT_EQ(r.kind, ZVC_RECORD_KEY);
    EXPECT_EQ(r.key_id, HighfrqRecords::kFirstKeyId);
    // The expected code comes from HighfrqRecords' own helper applied to the same key id and press
    // kind.
    EXPECT_EQ(r.key_code, HighfrqRecords::keyEventCode(HighfrqRecords::kFirstKeyId, HighfrqRecords::kLongPress));
    ASSERT_EQ(zvc_highfreq_next(stream, &r, 2000), 1);
    EXPECT_EQ(r.kind, ZVC_RECORD_BATTERY);
    EXPECT_EQ(r.percent, 64u);
    EXPECT_EQ(r.millivolts, 3900u);
    EXPECT_EQ(zvc_highfreq_next(stream, &r, 2000), ZVC_ERR_FORMAT);
    zvc_highfreq_close(stream);
    // Joined only after the stream is closed, since the sender stays blocked in recv until then.
    sender.join();
    ::close(listener);
}
