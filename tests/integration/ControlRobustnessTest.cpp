// The control channel and the process under the clients a scanner's Wi-Fi really has: requests
// split or pipelined, uploads that drip or announce too much, and a stop in the middle of a
// camera event or an upload.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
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

std::vector<uint8_t> le32(uint32_t v) {
    std::vector<uint8_t> out;
    ControlFrame::putLe32(out, v);
    return out;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An upload packet: head, offset and data, padded to packetBytes.
std::vector<uint8_t> chunkPacket(uint32_t offset, const std::vector<uint8_t>& data, size_t packetBytes) {
    std::vector<uint8_t> body = le32(offset);
    body.insert(body.end(), data.begin(), data.end());
    std::vector<uint8_t> packet = ControlFrame::request(21, 9, 4039, body);
    packet.resize(packetBytes, 0);
    return packet;
}

class ControlRobustness : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ServerProcess::waitForPort(8090, true, 30s)) << server.output();
        ASSERT_TRUE(server.waitFor("ZV_NetDiscoverStart success", 1, 20s)) << server.output();
        ASSERT_TRUE(client.connect("127.0.0.1", 8090));
        client.setReplyTimeout(3s);
    }
    uint16_t status(uint16_t opcode, uint32_t id, const std::vector<uint8_t>& value) {
        const auto reply = client.call(ControlFrame::request(opcode, client.nextRequestId(), id, value), ReplyForm::Status);
        return reply ? reply->status : uint16_t{0xEEEE};
    }
    // Sends SIGINT and returns how long the exit took; the status through exitStatus.
    std::chrono::milliseconds timedStop(int& exitStatus) {
        const auto begin = std::chrono::steady_clock::now();
        exitStatus = server.stop();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    }

    ServerProcess server;
    ControlClient client;
};

}  // namespace

TEST_F(ControlRobustness, TenThousandPipelinedHeartbeatsGetTenThousandReplies) {
    constexpr int kCount = 10000;
    std::vector<uint8_t> burst;
    for (int i = 0; i < kCount; ++i) {
        const std::vector<uint8_t> beat = ControlFrame::request(5, static_cast<uint16_t>(i), 0, {});
        burst.insert(burst.end(), beat.begin(), beat.end());
    }
    std::thread sender([&] { client.sendBytes(burst); });
    std::vector<uint8_t> replies;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (replies.size() < kCount * 18u && std::chrono::steady_clock::now() < deadline) {
        const std::vector<uint8_t> part = client.receiveAny(500ms);
        replies.insert(replies.end(), part.begin(), part.end());
    }
    sender.join();
    ASSERT_EQ(replies.size(), kCount * 18u);
    for (int i = 0; i < kCount; i += 997) {
        EXPECT_EQ(replies[18 * i + 6] | (replies[18 * i + 7] << 8), i & 0xFFFF) << i;
    }
}

TEST_F(ControlRobustness, UploadOpcodesOnOtherIdsFollowTheDispatchOrder) {
    const auto range = client.call(ControlFrame::request(20, 3, 97, le32(100)), ReplyForm::Range);
    ASSERT_TRUE(range.has_value()) << server.output();
    EXPECT_EQ(range->bytes.size(), 30u);
    EXPECT_EQ(range->status, 0);
    EXPECT_EQ(server.count("raw_data_id error"), 0u);
    // 4041 is a raw-data id of the table: the upload itself refuses it.
    EXPECT_EQ(status(20, 4041, le32(100)), 0xFFFF);
    EXPECT_TRUE(server.waitFor("raw_data_id error, raw_data_id=4041", 1, 2s));
}

TEST_F(ControlRobustness, AnnouncedLengthsBeyondTheFlashAreRefused) {
    EXPECT_EQ(status(20, 4039, le32(33u << 20)), 0xFFFF);
    EXPECT_EQ(status(20, 4039, le32(0xFFFFFFFFu)), 0xFFFF);
    EXPECT_TRUE(server.waitFor("rawDataLength 4294967295", 1, 2s)) << server.output();
    EXPECT_EQ(status(20, 4039, le32(100)), 0) << "a sane length is still taken";
}

// A packet that does not arrive whole within 5 s of its first byte abandons the upload; what was
// written stays in /tmp/upgrade.bin, and the next upload may start.
TEST_F(ControlRobustness, DrippingUploadIsAbandonedAndItsPartialFileKept) {
    std::vector<uint8_t> image(20000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(status(20, 4039, le32(20000)), 0);
    const std::vector<uint8_t> first(image.begin(), image.begin() + 8152);
    const auto accepted = client.call(chunkPacket(0, first, 8168), ReplyForm::Status);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->status, 0);
    const std::vector<uint8_t> second = chunkPacket(8152, std::vector<uint8_t>(image.begin() + 8152, image.begin() + 16304), 8168);
    bool closed = false;
    for (size_t i = 0; i < 16 && !closed; ++i) {  // a byte every 500 ms: 8 s at most
        client.sendBytes(std::span<const uint8_t>(&second[i], 1));
        closed = client.waitClosed(500ms);
    }
    EXPECT_TRUE(closed) << "the dripping client kept its upload";
    EXPECT_TRUE(server.waitFor("upload abandoned", 1, 3s)) << server.output();
    EXPECT_EQ(readBytes(server.root() + "/tmp/upgrade.bin"), first);
    ControlClient next;
    ASSERT_TRUE(next.connect("127.0.0.1", 8090));
    const auto restarted = next.call(ControlFrame::request(20, 1, 4039, le32(100)), ReplyForm::Status);
    ASSERT_TRUE(restarted.has_value());
    EXPECT_EQ(restarted->status, 0);
}

TEST_F(ControlRobustness, SigintRightAfterAnUnplugExitsWithinFiveSeconds) {
    ASSERT_EQ(server.zvsim("camera unplug"), 0);
    ASSERT_TRUE(server.waitFor("Begin to handle DisConnect", 1, 10s)) << server.output();
    std::this_thread::sleep_for(1s);
    int exitStatus = -1;
    const auto took = timedStop(exitStatus);
    EXPECT_EQ(exitStatus, 0) << server.output();
    EXPECT_LT(took, 5s) << server.output();
}

// The box waits for a running upload before it pauses after an unplug; a stop ends that wait too.
TEST_F(ControlRobustness, SigintDuringADrippingUploadAcrossAnUnplugExitsWithinFiveSeconds) {
    ASSERT_EQ(status(20, 4039, le32(20000)), 0);
    std::atomic<bool> done{false};
    std::thread dripper([&] {
        const std::vector<uint8_t> packet = chunkPacket(0, std::vector<uint8_t>(8152, 0x5A), 8168);
        for (size_t i = 0; i < 40 && !done.load(); ++i) {  // 10 s at most
            client.sendBytes(std::span<const uint8_t>(&packet[i], 1));
            std::this_thread::sleep_for(250ms);
        }
    });
    ASSERT_EQ(server.zvsim("camera unplug"), 0);
    EXPECT_TRUE(server.waitFor("RawDataTrans", 1, 10s)) << server.output();
    int exitStatus = -1;
    const auto took = timedStop(exitStatus);
    done = true;
    dripper.join();
    EXPECT_EQ(exitStatus, 0) << server.output();
    EXPECT_LT(took, 5s) << server.output();
}
