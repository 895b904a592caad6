// Whole-process firmware upload through the client library: camera and board images, refusals,
// bad uploads that must leave the box healthy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ServerProcess.h"
#include "zvclient/ControlClient.h"
#include "zvclient/ControlFrame.h"

using namespace std::chrono_literals;
using zvclient::ControlClient;
using zvclient::ControlFrame;
using zvclient::ReplyForm;

namespace {

constexpr const char* kBoardPrefix = "sysupgrade-mt7986a-ax6000-spim-nand-rfb/";

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    const std::vector<uint8_t> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class FirmwareUpload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ServerProcess::waitForPort(8090, true, 30s)) << server.output();
        ASSERT_TRUE(server.waitFor("ZV_NetDiscoverStart success", 1, 20s)) << server.output();
        ASSERT_TRUE(client.connect("127.0.0.1", 8090));
        client.setReplyTimeout(2s);
    }

    // Lifts the pause a camera event leaves on the box, as a client's discovery probe does.
    static void probe() { EXPECT_EQ(system("'" ZVDISCOVER_PATH "' >/dev/null 2>&1"), 0); }

    // Polls the status record until the run ends (finalStatus or a negative one); every status seen.
    std::vector<std::pair<int16_t, int16_t>> followUpgrade(std::chrono::seconds limit, int16_t finalStatus = 5) {
        std::vector<std::pair<int16_t, int16_t>> seen;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto status = client.upgradeStatus();
            if (!status) {
                probe();  // the camera came back: the box answers again once probed
                continue;
            }
            if (seen.empty() || seen.back() != *status) seen.push_back(*status);
            if (status->first == finalStatus || status->first < 0) break;
            // After a camera flash the returning camera's connection resets the record to (1, 0).
            const bool flashed = std::any_of(seen.begin(), seen.end(), [](const auto& s) { return s.first >= 2; });
            if (flashed && *status == std::pair<int16_t, int16_t>{1, 0}) break;
            client.heartbeat();
            std::this_thread::sleep_for(50ms);
        }
        return seen;
    }

    std::vector<uint8_t> kestroImage() {
        const std::string dir = server.root() + "/images";
        EXPECT_EQ(server.zvsim("firmware " + dir), 0);
        return readBytes(dir + "/VI-Vuvi_Kestro_App_V1.3.3.bin");
    }

    std::string actions() const { return readText(server.root() + "/board-actions.log"); }

    ServerProcess server;
    ControlClient client;
};

}  // namespace

TEST_F(FirmwareUpload, CameraImageFlashesTheCameraWhichComesBackWithItsNewVersion) {
    const std::vector<uint8_t> image = kestroImage();
    ASSERT_GT(image.size(), 8152u * 2) << "several packets";
    size_t lastProgress = 0;
    EXPECT_EQ(client.uploadImage(image, [&](size_t sent, size_t) { lastProgress = sent; }), 0);
    EXPECT_EQ(lastProgress, image.size());
    const auto seen = followUpgrade(60s);
    ASSERT_FALSE(seen.empty());
    // Done once the camera is back; the camera manager then marks the new connection (1, 0).
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::pair<int16_t, int16_t>{5, 100}) != seen.end() ||
                seen.back() == (std::pair<int16_t, int16_t>{1, 0}))
        << server.output();
    EXPECT_TRUE(server.waitFor("Upgrade status: 5, percent:100", 1, 1s)) << server.output();
    // The upgrade's statuses never go back to an earlier step.
    for (size_t i = 1; i < seen.size(); ++i) {
        if (seen[i].first >= 0 && seen[i - 1].first >= 0 && seen[i - 1].first != 4 && seen[i].first != 1) {
            EXPECT_GE(seen[i].first, seen[i - 1].first) << i;
        }
    }
    EXPECT_EQ(readBytes(server.root() + "/tmp/upgrade.bin"), image) << "the file arrived exactly";
    std::optional<std::string> info;
    for (int i = 0; i < 20 && !(info && info->find("V1.3.3") != std::string::npos); ++i) {
        probe();
        info = client.deviceInfo();
    }
    ASSERT_TRUE(info.has_value());
    EXPECT_NE(info->find("V1.3.3"), std::string::npos) << *info;
}

TEST_F(FirmwareUpload, AFailingCameraUpgradeEndsInTheFailureStatus) {
    const std::vector<uint8_t> image = kestroImage();
    ASSERT_EQ(server.zvsim("fault deviceUpgrade io"), 0);
    EXPECT_EQ(client.uploadImage(image), 0);
    const auto seen = followUpgrade(60s);
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.back().first, 0) << server.output();
    for (const auto& status : seen) EXPECT_NE(status.first, 5) << "never reported as done";
}

TEST_F(FirmwareUpload, BoardImageEndsInSysupgradeRecordedNotRun) {
    std::vector<uint8_t> image(40001, 0);  // odd size: uploaded exactly
    std::memcpy(image.data(), kBoardPrefix, std::strlen(kBoardPrefix));
    for (size_t i = std::strlen(kBoardPrefix); i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13);
    EXPECT_EQ(client.uploadImage(image), 0);
    const auto seen = followUpgrade(30s, 3);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (std::pair<int16_t, int16_t>{3, 100}));
    EXPECT_EQ(readBytes(server.root() + "/tmp/upgrade.bin"), image);
    for (int i = 0; i < 100 && actions().find("sysupgrade") == std::string::npos; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_NE(actions().find("sysupgrade -v /tmp/upgrade.bin"), std::string::npos) << actions();
    EXPECT_TRUE(server.running());
}

TEST_F(FirmwareUpload, ImagesForNothingHereAreRefusedWithNoAction) {
    std::mt19937 random(7);
    std::vector<uint8_t> noise(20000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    EXPECT_EQ(client.uploadImage(noise), 0) << "the transfer itself is fine";
    auto seen = followUpgrade(30s);
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.back().first, 0);
    // A camera image of another product (the Vondel camera's) on the default camera.
    const std::string dir = server.root() + "/images";
    ASSERT_EQ(server.zvsim("firmware " + dir), 0);
    std::this_thread::sleep_for(3500ms);  // the run's closing pause
    EXPECT_EQ(client.uploadImage(readBytes(dir + "/VI-Vuvi_Vondel_App_V1.1.8.bin")), 0);
    seen = followUpgrade(30s);
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.back().first, 0);
    EXPECT_EQ(actions().find("sysupgrade"), std::string::npos) << actions();
}

TEST_F(FirmwareUpload, BadUploadsAreRefusedAndLeaveTheBoxHealthy) {
    const auto status = [&](uint16_t opcode, std::vector<uint8_t> value) {
        const auto reply = client.call(ControlFrame::request(opcode, client.nextRequestId(), 4039, value), ReplyForm::Status);
        return reply ? reply->status : uint16_t{0xEEEE};
    };
    std::vector<uint8_t> zero;
    ControlFrame::putLe32(zero, 0);
    EXPECT_EQ(status(20, zero), 0xFFFF) << "zero announced length";
    EXPECT_EQ(status(22, {}), 0xFFFF) << "end without an upload";

    // A second uploader while one upload runs is refused; the first is left intact.
    std::vector<uint8_t> length;
    ControlFrame::putLe32(length, 20000);
    EXPECT_EQ(status(20, length), 0);
    ControlClient second;
    ASSERT_TRUE(second.connect("127.0.0.1", 8090));
    const auto refused = second.call(ControlFrame::request(20, 1, 4039, length), ReplyForm::Status);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 0xFFFF);
    // The first uploader leaves without its end request: the upload is abandoned...
    client.close();
    for (int i = 0; i < 100 && !server.waitFor("upload abandoned", 1, 0ms); ++i) std::this_thread::sleep_for(50ms);
    // ...so a new one may start, and a camera event is still handled within seconds.
    EXPECT_EQ(second.call(ControlFrame::request(20, 2, 4039, length), ReplyForm::Status)->status, 0);
    second.close();
    ASSERT_EQ(server.zvsim("camera unplug"), 0);
    EXPECT_TRUE(server.waitFor("Finish handle: Disconnect event!", 1, 15s)) << server.output();
    EXPECT_EQ(server.stop(), 0) << "SIGINT still exits";
}
