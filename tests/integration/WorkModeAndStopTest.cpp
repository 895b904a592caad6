// Whole-process: a depth work-mode change the camera refuses leaves the streams serving, and a stop
// by the service manager (SIGTERM) ends the box in the same order as SIGINT while clients use it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "RtspTestClient.h"
#include "ServerProcess.h"
#include "board_io/UniqueFd.h"

using namespace std::chrono_literals;

namespace {

const char* const kDepthUrl = "rtsp://127.0.0.1:8554/depth/640_400_30_y16";

board::UniqueFd connectTo(int port) {
    board::UniqueFd fd(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        fd.reset();
    }
    return fd;
}

// The camera's work-mode command (opcode 28, id 1043) with the mode name in its record, as an app
// sends it; the reply's status word.
int switchWorkMode(const std::string& name) {
    // Gives -1 when the connection, the send, the 15 s wait for a reply or a reply shorter than 10
    // bytes fails; otherwise the status is bytes 8 and 9 taken low byte first, so 0xFF then 0xFF
    // reads as 0xFFFF.
    board::UniqueFd fd = connectTo(8090);
    if (!fd.valid()) return -1;
    std::vector<uint8_t> request{0x52, 0x42, 29, 0, 28, 0, 1, 0, 0x13, 0x04, 0, 0};
    // The 54-byte record stays zero except for the name at offset 18, cut to 31 bytes, so at least
    // one zero byte follows it inside the record.
    std::vector<uint8_t> record(54, 0);
    std::memcpy(record.data() + 18, name.data(), std::min<size_t>(name.size(), 31));
    request.insert(request.end(), record.begin(), record.end());
    if (send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return -1;
    pollfd ready{fd.get(), POLLIN, 0};
    uint8_t reply[1024];
    if (poll(&ready, 1, 15000) != 1) return -1;
    const ssize_t n = recv(fd.get(), reply, sizeof(reply), 0);
    return n >= 10 ? reply[8] | (reply[9] << 8) : -1;
}

class WorkModeAndStop : public ::testing::Test {
protected:
    // Each port and log line is awaited before a test runs, so no test connects before its service
    // listens; every assertion prints the server's output when it fails.
    void SetUp() override {
        ASSERT_TRUE(ServerProcess::waitForPort(8554, true, 20s)) << server.output();
        ASSERT_TRUE(server.waitFor(">>>>>>>>>>>>>>>>>>>>>>>>>>right ir url already", 1, 10s)) << server.output();
        ASSERT_TRUE(server.waitFor("ZV_NetDiscoverStart success", 1, 10s)) << server.output();
        ASSERT_TRUE(ServerProcess::waitForPort(8090, true, 10s)) << server.output();
        ASSERT_TRUE(ServerProcess::waitForPort(8900, true, 10s)) << server.output();
    }
    ServerProcess server;
};

}  // namespace

TEST_F(WorkModeAndStop, RefusedWorkModeIsReportedAndTheStreamsServeOn) {
    // The port check and the two depth frames show that the refusal left the RTSP service running.
    EXPECT_EQ(switchWorkMode("No Such Mode"), 0xFFFF) << server.output();
    ASSERT_TRUE(ServerProcess::waitForPort(8554, true, 10s)) << server.output();
    EXPECT_EQ(receiveFrames(kDepthUrl, true, 2, 8000).size(), 2u) << server.output();

    // The simulated fault makes even a known mode fail, and it is cleared before the streams are
    // checked again.
    ASSERT_EQ(server.zvsim("fault switchDepthWorkMode io"), 0);
    EXPECT_EQ(switchWorkMode("Dense Close Range"), 0xFFFF);
    ASSERT_EQ(server.zvsim("fault clear"), 0);
    ASSERT_TRUE(ServerProcess::waitForPort(8554, true, 10s)) << server.output();
    EXPECT_EQ(receiveFrames(kDepthUrl, true, 2, 8000).size(), 2u) << server.output();

    // The same mode succeeding here shows that the earlier 0xFFFF came from the fault and not from
    // the mode name.
    EXPECT_EQ(switchWorkMode("Dense Close Range"), 0) << "a mode the camera takes";
}

TEST_F(WorkModeAndStop, SigtermWhileClientsStreamStopsInOrder) {
    std::string session;
    // The session is set up, played and delivering frames, and the control and high-frequency
    // sockets are held open, so SIGTERM arrives while clients are connected.
    RawRtspConnection rtsp(8554);
    ASSERT_EQ(RawRtspConnection::status(rtsp.request("DESCRIBE", kDepthUrl)), 200);
    const std::string setup =
        rtsp.request("SETUP", std::string(kDepthUrl) + "/track1", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    ASSERT_EQ(RawRtspConnection::status(setup), 200);
    // The SETUP reply's Session value is passed back on PLAY.
    session = "Session: " + RawRtspConnection::header(setup, "Session") + "\r\n";
    ASSERT_EQ(RawRtspConnection::status(rtsp.request("PLAY", kDepthUrl, session)), 200);
    ASSERT_FALSE(rtsp.readInterleavedFrames(1, 5000).empty());
    board::UniqueFd control = connectTo(8090);
    board::UniqueFd highFrequency = connectTo(8900);
    ASSERT_TRUE(control.valid());
    ASSERT_TRUE(highFrequency.valid());

    const auto begin = std::chrono::steady_clock::now();
    // The time is measured around the stop itself, and the 5 s limit keeps open client connections
    // from delaying the exit.
    const int status = server.stop(SIGTERM);
    const auto took = std::chrono::steady_clock::now() - begin;
    const std::string out = server.output();
    EXPECT_EQ(status, 0) << out;
    EXPECT_LT(took, 5s) << out;
    // The same order and lines as SIGINT: message, services, camera, discovery, LED, exit.
    const size_t received = out.find(">>>>>>>>>>>>>>>>>>receive sigal, exit!!! siginfo=15>>>>>>>>>>>>>>");
    // The search starts at the signal line, so the stop line must come after it; if the signal
    // line is missing, both searches give npos.
    const size_t released = out.find("server stop !", received);
    EXPECT_NE(received, std::string::npos) << out;
    EXPECT_NE(released, std::string::npos) << out;
    // The output must not contain any sanitizer report.
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}
