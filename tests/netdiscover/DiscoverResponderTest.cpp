// The discovery stand-in answers probes on its interface through the command callback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "ZVNetDiscover.h"
#include "netdiscover/DiscoverResponder.h"
#include "netdiscover/DiscoverWire.h"

using netdiscover::DiscoverWire;

namespace {

// gMutex guards the state the library's callback thread writes and the test thread reads. gCalls
// is atomic, so it can also be read without the lock, as the garbage test does.
std::mutex gMutex;
std::string gSerial;                 // guarded by gMutex
std::thread::id gCallbackThread;     // guarded by gMutex
std::atomic<int> gCalls{0};

// Event queries are accepted and ignored, so every call counted in gCalls comes from
// commandCallback.
int eventCallback(void*, ZVC_NETDISCOVER_QUERY_S*) {
    return 0;
}

// The callback answers only queries of type 5; other types are counted and left untouched. It
// writes the text NUL-terminated into query->buffer and sets length to its size without the NUL.
// Command 300 gives gSerial cut to at most min(incoming length, 16) characters, 301 the firmware
// string, and any other command the kind string.
int commandCallback(void*, ZVC_NETDISCOVER_QUERY_S* query) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++gCalls;
    gCallbackThread = std::this_thread::get_id();
    if (query->type != 5) {
        return 0;
    }
    std::string text = query->command == 300 ? gSerial : query->command == 301 ? "v1.0.0_20240601" : "Vaza Redovo";
    // With the fixture's 20-character serial and an incoming length of at least 16, the substr
    // keeps "SN0123456789ABCD". That is the serial the answers in the tests expect.
    if (query->command == 300) {
        text = text.substr(0, std::min<size_t>(static_cast<size_t>(query->length), 16));
    }
    memcpy(query->buffer, text.c_str(), text.size() + 1);
    query->length = static_cast<int>(text.size());
    return 0;
}

ZVC_EVENET_DISCOVER_CALLBACK_S_ gCallbacks = {nullptr, eventCallback, commandCallback};

class DiscoverResponderTest : public ::testing::Test {
protected:
    // The port is read back through boundPort() rather than taken from the environment. ZV_SIM_LAN
    // is cleared because the library test shows it overrides the interface passed to Start. The
    // pause flag is reset before the responder starts.
    void SetUp() override {
        setenv("ZV_DISCOVER_PORT", "0", 1);
        unsetenv("ZV_SIM_LAN");
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gSerial = "SN0123456789ABCDEFGH";
        }
        gCalls = 0;
        ZV_NetDiscoverSetPauseStatus(0);
        ASSERT_EQ(ZV_NetDiscoverStart("br-lan", &gCallbacks), 0);
        mClient = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(mClient, 0);
    }
    // The client is closed before the library stops, and the port variable is cleared so later
    // tests do not inherit it.
    void TearDown() override {
        ::close(mClient);
        ZV_NetDiscoverStop();
        unsetenv("ZV_DISCOVER_PORT");
    }

    // Datagrams always go to loopback at the responder's bound port. The send must hand over the
    // whole datagram in one piece.
    void send(const std::string& datagram) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(netdiscover::DiscoverResponder::instance().boundPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::sendto(mClient, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                  static_cast<ssize_t>(datagram.size()));
    }
    // The next answer, or "" when none comes within the time.
    std::string receive(int timeoutMs) {
        pollfd p{mClient, POLLIN, 0};
        // poll returns 0 on timeout and -1 on error, and both give "". A recv of zero or fewer
        // bytes gives "" too.
        if (::poll(&p, 1, timeoutMs) != 1) {
            return "";
        }
        char buf[1024];
        const ssize_t n = ::recv(mClient, buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }

    int mClient = -1;
};

// One probe makes three command calls: serial, firmware and kind. The serial arrives cut to 16
// characters, and the calls run on a thread other than the test's.
TEST_F(DiscoverResponderTest, ProbeGetsTheIdentityFromTheCommandCallback) {
    send(DiscoverWire::probe());
    const std::string answer = receive(2000);
    EXPECT_EQ(answer, "ZVDISCOVER 1 IDENTITY\nserial=SN0123456789ABCD\nfirmware=v1.0.0_20240601\nkind=Vaza Redovo\n");
    netdiscover::Identity id;
    ASSERT_TRUE(DiscoverWire::parseAnswer(answer, id));
    EXPECT_EQ(id.kind, "Vaza Redovo");
    std::lock_guard<std::mutex> lock(gMutex);
    EXPECT_EQ(gCalls.load(), 3);
    EXPECT_NE(gCallbackThread, std::this_thread::get_id());  // the library's own thread
}

TEST_F(DiscoverResponderTest, AnswerTextCannotBreakTheFormat) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gSerial = "AB\nkind=evil";
    }
    send(DiscoverWire::probe() + "\n");
    // The newline inside the serial comes back as '?', so it cannot start a second "kind=" line.
    // The 40 characters are 22 for the header line, 7 for "serial=" and 11 for "AB?kind=evi". A
    // probe with one trailing newline is still answered.
    EXPECT_EQ(receive(2000).substr(0, 40), "ZVDISCOVER 1 IDENTITY\nserial=AB?kind=evi");
}

TEST_F(DiscoverResponderTest, PauseLastsUntilTheNextProbe) {
    // Reading the pause flag twice leaves it set. Only an answered probe clears it.
    ZV_NetDiscoverSetPauseStatus(1);
    EXPECT_EQ(ZV_NetDiscoverGetPauseStatus(), 1);
    EXPECT_EQ(ZV_NetDiscoverGetPauseStatus(), 1);
    send(DiscoverWire::probe());
    EXPECT_FALSE(receive(2000).empty());
    EXPECT_EQ(ZV_NetDiscoverGetPauseStatus(), 0);
}

TEST_F(DiscoverResponderTest, GarbageAndOversizedDatagramsAreIgnored) {
    ZV_NetDiscoverSetPauseStatus(1);
    // The datagrams rejected here are unrelated text, an extra character, two trailing newlines, a
    // truncated prefix, NUL bytes, a probe padded past 1000 bytes and an empty datagram. None of
    // them reaches the callback or clears the pause flag.
    for (const std::string& junk : {std::string("hello"), DiscoverWire::probe() + "X", DiscoverWire::probe() + "\n\n",
                                    std::string(DiscoverWire::probe()).substr(0, 10), std::string(3, '\0'),
                                    DiscoverWire::probe() + std::string(1000, ' '), std::string()}) {
        send(junk);
    }
    // All seven sends happen before this single 300 ms wait, so it covers every one of them.
    EXPECT_EQ(receive(300), "");
    EXPECT_EQ(gCalls.load(), 0);
    EXPECT_EQ(ZV_NetDiscoverGetPauseStatus(), 1);  // junk is no client probing
    send(DiscoverWire::probe());
    EXPECT_FALSE(receive(2000).empty());  // and the responder is still there
}

TEST_F(DiscoverResponderTest, ClientToolPrintsTheAnswer) {
    const std::string port = std::to_string(netdiscover::DiscoverResponder::instance().boundPort());
    // The client tool gets the live port and a 1500 ms timeout. It must print one line, the
    // address followed by the space-separated fields, and exit with 0.
    FILE* pipe = popen((std::string(ZVDISCOVER_PATH) + " 127.0.0.1 -p " + port + " -t 1500").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool got = fgets(line, sizeof(line), pipe) != nullptr;
    // pclose runs before the ASSERT so the pipe is closed even when no line came.
    const int status = pclose(pipe);
    ASSERT_TRUE(got);
    EXPECT_STREQ(line, "127.0.0.1 serial=SN0123456789ABCD firmware=v1.0.0_20240601 kind=Vaza Redovo\n");
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Start fails for an unknown interface, and also when ZV_SIM_LAN names one even though the
// argument is valid. It also fails with null callbacks and while already running. Stop without a
// running library returns -1.
TEST(DiscoverLibraryTest, StartNeedsAnExistingInterfaceAndStartsOnce) {
    setenv("ZV_DISCOVER_PORT", "0", 1);
    EXPECT_LT(ZV_NetDiscoverStart("no-such-if0", &gCallbacks), 0);
    setenv("ZV_SIM_LAN", "no-such-if0", 1);
    EXPECT_LT(ZV_NetDiscoverStart("br-lan", &gCallbacks), 0);
    unsetenv("ZV_SIM_LAN");
    EXPECT_LT(ZV_NetDiscoverStart("lo", nullptr), 0);
    EXPECT_EQ(ZV_NetDiscoverStop(), -1);
    EXPECT_EQ(ZV_NetDiscoverStart("lo", &gCallbacks), 0);
    EXPECT_LT(ZV_NetDiscoverStart("lo", &gCallbacks), 0);
    EXPECT_EQ(ZV_NetDiscoverStop(), 0);
    EXPECT_EQ(ZV_NetDiscoverStart("lo", &gCallbacks), 0);  // a stopped library starts again
    EXPECT_EQ(ZV_NetDiscoverStop(), 0);
    unsetenv("ZV_DISCOVER_PORT");
}

// An 8-byte buffer receives "1.0.0" with its terminator. With size 3, exactly the bytes "1.0" are
// written and the fourth byte keeps its 'x'.
TEST(DiscoverLibraryTest, VersionFitsTheCallersBuffer) {
    char version[8] = {};
    EXPECT_EQ(ZV_NetDiscoverVersion(version, sizeof(version)), 0);
    EXPECT_STREQ(version, "1.0.0");
    char small[4] = {'x', 'x', 'x', 'x'};
    ZV_NetDiscoverVersion(small, 3);
    EXPECT_EQ(std::string(small, 4), "1.0x");
}

}  // namespace
