// Whole-process camera hot-plug and stream tear-down under load.
#include <gtest/gtest.h>

#include <thread>

#include "RtspTestClient.h"
#include "ServerProcess.h"

using namespace std::chrono_literals;

namespace {

const char* const kDepthUrl = "rtsp://127.0.0.1:8554/depth/640_400_30_y16";
// These are the ports allPorts checks; the 8554 RTSP port is among them.
const int kPorts[] = {8888, 8554, 8556, 8557};

// Ports are waited on one after another, each with the full timeout, so a call can take up to four
// times the timeout. It returns false at the first port that misses the wanted state.
bool allPorts(bool listening, std::chrono::milliseconds timeout) {
    for (int port : kPorts) {
        if (!ServerProcess::waitForPort(port, listening, timeout)) {
            return false;
        }
    }
    return true;
}

// DESCRIBE, SETUP (interleaved) and PLAY on one connection; the connection then receives data.
std::unique_ptr<RawRtspConnection> startPlaying(const std::string& url, std::string& session) {
    // Each step must answer 200. SETUP asks for RTP interleaved on channels 0-1 of this same TCP
    // connection, so the stream's data arrives on the returned connection. The SETUP reply's
    // Session header is handed back through session so that PLAY and a later TEARDOWN can reuse
    // it.
    auto conn = std::make_unique<RawRtspConnection>(8554);
    if (RawRtspConnection::status(conn->request("DESCRIBE", url)) != 200) {
        return nullptr;
    }
    std::string setup = conn->request("SETUP", url + "/track1", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    session = "Session: " + RawRtspConnection::header(setup, "Session") + "\r\n";
    if (RawRtspConnection::status(setup) != 200 ||
        RawRtspConnection::status(conn->request("PLAY", url, session)) != 200) {
        return nullptr;
    }
    return conn;
}

class CameraReconnect : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts with all four ports listening and the ready line logged once.
        ASSERT_TRUE(allPorts(true, 20s)) << server.output();
        ASSERT_TRUE(server.waitFor(">>>>>>>>>>>>>>>>>>>>>>>>>>right ir url already", 1, 10s));
    }
    ServerProcess server;
};

}  // namespace

TEST_F(CameraReconnect, UnplugStopsTheServersAndPlugRebuildsThem) {
    ASSERT_EQ(server.zvsim("camera unplug"), 0);
    ASSERT_TRUE(server.waitFor("Begin to handle DisConnect", 1, 10s)) << server.output();
    EXPECT_TRUE(allPorts(false, 5s));
    EXPECT_TRUE(server.waitFor("Finish handle: Disconnect event!", 1, 5s));
    // The disconnection is handled once and the servers are stopped once. urlLists keeps the count
    // of logged URL lists so the reconnection can be checked against it.
    EXPECT_EQ(server.count("Begin to handle DisConnect"), 1u);
    EXPECT_EQ(server.count("server stop !"), 1u);
    const size_t urlLists = server.count("urlStringVec:");

    ASSERT_EQ(server.zvsim("camera plug"), 0);
    // The supervision loop pauses 6 s after a disconnection before it looks again.
    ASSERT_TRUE(server.waitFor("cameraServer restart success. ", 1, 20s)) << server.output();
    EXPECT_EQ(server.count("Begin to handle ReConnect"), 1u);
    // The reconnection ran Exit on stopped servers: it only logged, closing nothing more.
    EXPECT_EQ(server.count("server stop !"), 2u);
    // The reconnection logs no further URL list.
    EXPECT_EQ(server.count("urlStringVec:"), urlLists);
    ASSERT_TRUE(allPorts(true, 10s));
    // The ready line must now appear twice: once from start-up and once after the rebuild.
    ASSERT_TRUE(server.waitFor(">>>>>>>>>>>>>>>>>>>>>>>>>>right ir url already", 2, 10s));
    // Two frames must arrive on the depth stream after the rebuild.
    std::vector<ReceivedFrame> frames = receiveFrames(kDepthUrl, true, 2, 8000);
    EXPECT_EQ(frames.size(), 2u);
}

TEST_F(CameraReconnect, StreamsStopCleanlyWhenClientsVanishTearDownOrTheCameraGoes) {
    std::string session;
    // A client that vanishes mid-stream.
    auto vanishing = startPlaying(kDepthUrl, session);
    ASSERT_NE(vanishing, nullptr);
    // The 300 ms pause lets the stream run before the connection is dropped.
    std::this_thread::sleep_for(300ms);
    vanishing.reset();
    // The stop-stream line is awaited at counts 1, 2 and 3, one for each scenario in turn. Each
    // scenario therefore has to add exactly one stop.
    ASSERT_TRUE(server.waitFor("begin to stopStream, StreamType = depth", 1, 5s)) << server.output();

    // TEARDOWN while the source waits for its next frame.
    auto tearing = startPlaying(kDepthUrl, session);
    ASSERT_NE(tearing, nullptr);
    // The TEARDOWN carries the Session header filled in by the second startPlaying.
    EXPECT_EQ(RawRtspConnection::status(tearing->request("TEARDOWN", kDepthUrl, session)), 200);
    ASSERT_TRUE(server.waitFor("begin to stopStream, StreamType = depth", 2, 5s));
    tearing.reset();

    // The camera unplugged during playback.
    auto playing = startPlaying(kDepthUrl, session);
    ASSERT_NE(playing, nullptr);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(server.zvsim("camera unplug"), 0);
    ASSERT_TRUE(server.waitFor("Finish handle: Disconnect event!", 1, 10s)) << server.output();
    EXPECT_TRUE(server.waitFor("begin to stopStream, StreamType = depth", 3, 5s));
    // Every start of the depth stream must be matched by a stop.
    EXPECT_EQ(server.count("begin to startStream, StreamType = depth"),
              server.count("begin to stopStream, StreamType = depth"));
    EXPECT_TRUE(server.running());
    playing.reset();

    const int status = server.stop();
    const std::string log = server.output();
    // After all three scenarios the server must exit without sanitizer reports or runtime errors.
    EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("LeakSanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
    EXPECT_NE(status, -1);
}

TEST_F(CameraReconnect, AFailedRebuildIsReportedAndRetriedUntilTheStreamsServeAgain) {
    ASSERT_EQ(server.zvsim("camera unplug"), 0);
    ASSERT_TRUE(server.waitFor("Finish handle: Disconnect event!", 1, 10s)) << server.output();
    // The injected fault makes the rebuild after the plug fail. The retry line must appear without
    // any restart success until the fault is cleared.
    ASSERT_EQ(server.zvsim("fault getStreamProfileList io"), 0);
    ASSERT_EQ(server.zvsim("camera plug"), 0);
    ASSERT_TRUE(server.waitFor("rebuild failed, next try in", 1, 30s)) << server.output();
    EXPECT_EQ(server.count("cameraServer restart success. "), 0u) << server.output();
    ASSERT_EQ(server.zvsim("fault clear"), 0);
    ASSERT_TRUE(server.waitFor("cameraServer restart success. ", 1, 30s)) << server.output();
    // After the successful retry, the ready line must reach its third occurrence.
    ASSERT_TRUE(server.waitFor(">>>>>>>>>>>>>>>>>>>>>>>>>>right ir url already", 3, 10s)) << server.output();
    std::vector<ReceivedFrame> frames = receiveFrames(kDepthUrl, true, 2, 8000);
    EXPECT_EQ(frames.size(), 2u);
}
