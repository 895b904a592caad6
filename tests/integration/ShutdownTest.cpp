// Whole-process SIGINT exit while RTSP clients keep connecting, describing and playing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "RtspTestClient.h"
#include "ServerProcess.h"

using namespace std::chrono_literals;

namespace {

// Connects, describes and (every other round) plays and drops, until stopped or out of rounds.
void reconnectingClient(int port, const std::string& url, const std::atomic<bool>& stop, std::atomic<int>& answers) {
    // Each round's connection is closed by its destructor at the end of the round, so every round
    // opens a new one; 400 rounds bound the thread when stop is never set.
    for (int round = 0; round < 400 && !stop.load(); ++round) {
        RawRtspConnection conn(port);
        // Refused connections, such as during start-up or shutdown, only cost a short pause.
        if (!conn.connected()) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        const std::string describe = conn.request("DESCRIBE", url);
        if (RawRtspConnection::status(describe) == 200) {
            ++answers;
        }
        // Even rounds also SETUP and PLAY over TCP, so half the connections are dropped while a
        // stream plays.
        if (round % 2 == 0) {
            const std::string setup =
                conn.request("SETUP", url + "/track1", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
            // header strips the Session parameters; if SETUP failed the header is empty and PLAY
            // carries a bare "Session: ".
            conn.request("PLAY", url, "Session: " + RawRtspConnection::header(setup, "Session") + "\r\n");
        }
    }
}

}  // namespace

TEST(Shutdown, SigintWhileClientsKeepReconnectingExitsCleanly) {
    ServerProcess server;
    ASSERT_TRUE(ServerProcess::waitForPort(8557, true, 20s)) << server.output();
    ASSERT_TRUE(server.waitFor(">>>>>>>>>>>>>>>>>>>>>>>>>>right ir url already", 1, 10s)) << server.output();
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::vector<std::thread> clients;
    // One client per port and stream; std::cref and std::ref pass the shared atomics by reference
    // into the threads.
    clients.emplace_back(reconnectingClient, 8554, "rtsp://127.0.0.1:8554/depth/640_400_30_y16", std::cref(stop),
                         std::ref(answers));
    clients.emplace_back(reconnectingClient, 8556, "rtsp://127.0.0.1:8556/ir/640_400_30_y8", std::cref(stop),
                         std::ref(answers));
    clients.emplace_back(reconnectingClient, 8888, "rtsp://127.0.0.1:8888/color/1280_720_30_mjpg", std::cref(stop),
                         std::ref(answers));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Six answers count across all three clients together, so no single port is required to have
    // answered.
    while (answers.load() < 6 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GE(answers.load(), 6) << server.output();
    // The signal lands while requests are in flight on every port.
    const int status = server.stop();
    // Clients are stopped only after the server has exited, so they keep connecting through the
    // whole shutdown.
    stop = true;
    for (std::thread& client : clients) {
        client.join();
    }
    const std::string out = server.output();
    // 0 means a normal exit with status 0; a hang past the stop timeout, a kill or a non-zero exit
    // gives something else.
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("receive sigal, exit!!! siginfo=2"), std::string::npos) << out;
    EXPECT_NE(out.find("server stop !"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
}
