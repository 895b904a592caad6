// The lossless depth stream from the real camera-server: its SDP, frames that decode byte for byte
// to the simulated sensor's Y16 frames, and zvctl grab saving it as a depth picture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RealisticDepth.h"
#include "RtspTestClient.h"
#include "ServerProcess.h"
#include "codec/RawFrameDecoder.h"

using namespace std::chrono_literals;

namespace {

// Builds the RTSP address of a stream on port 8554, where the path names the stream, for example
// "depth/640_400_30_ldc".
std::string url(const std::string& stream) { return "rtsp://127.0.0.1:8554/" + stream; }

// Set before the server starts, so its simulated camera sends depth with sensor defects.
struct SensorDepthEnv {
    // The last argument, 1, overwrites any value already in the environment, so every test runs
    // with the sensor-defect depth.
    SensorDepthEnv() { setenv("ZV_SIM_DEPTH", "sensor", 1); }
    ~SensorDepthEnv() { unsetenv("ZV_SIM_DEPTH"); }
};

class DepthCodecStream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ServerProcess::waitForPort(8554, true, 20s)) << server.output();
        // Waits for the server to log that the depth URL is ready, so no test asks for a stream
        // before it exists.
        ASSERT_TRUE(server.waitFor(">>>>>>>>>>>>>>>>>>>>>>>>>>depth url already", 1, 10s));
    }

    // The frames of one stream, decoded; fails the test for any that does not decode.
    std::vector<DecodedRawFrame> play(const std::string& stream, RawFrameDecoder::Payload payload, size_t count,
                                      std::vector<size_t>* packetSizes = nullptr) {
        // Each call makes a new decoder, so no decoding state carries over from one stream or test
        // to the next.
        std::vector<DecodedRawFrame> out;
        RawFrameDecoder decoder(payload);
        for (const ReceivedFrame& f : receiveFrames(url(stream), true, count, 15000)) {
            DecodedRawFrame d;
            // Payload type 99 is the one the SDP's m= and rtpmap lines announce for both depth
            // streams.
            EXPECT_EQ(f.payloadType, 99);
            EXPECT_EQ(decoder.decode(f.bytes.data(), f.bytes.size(), d), 0) << stream;
            // Records the received size before decoding, so the caller can compare the coded size
            // with the raw size.
            if (packetSizes != nullptr) packetSizes->push_back(f.bytes.size());
            out.push_back(std::move(d));
        }
        return out;
    }

    // Members are built in declaration order, so the variable is set before the server process
    // starts, and it is removed only after the server is torn down.
    SensorDepthEnv env;
    ServerProcess server;
    // The simulated camera's motion cycle of sensor frames, as the server's camera makes them.
    const std::vector<realdepth::Frame> cycle = realdepth::simulatedSensorFrames();
};

// Frames may start anywhere in the motion cycle, so a frame passes if its pixels equal any frame
// of the cycle. An empty cycle matches nothing.
bool inCycle(const std::vector<realdepth::Frame>& cycle, const std::vector<uint8_t>& pixels) {
    for (const realdepth::Frame& f : cycle) {
        if (f == pixels) return true;
    }
    return false;
}

}  // namespace

TEST_F(DepthCodecStream, DescribeAnnouncesTheLosslessDepthFormat) {
    RawRtspConnection conn(8554);
    const std::string response = conn.request("DESCRIBE", url("depth/640_400_30_ldc"), "Accept: application/sdp\r\n");
    ASSERT_EQ(RawRtspConnection::status(response), 200) << response;
    // Searching with CRLF on both sides matches whole SDP lines, not parts of longer ones.
    EXPECT_NE(response.find("\r\nm=VIDEO 0 RTP/AVP 99\r\n"), std::string::npos) << response;
    EXPECT_NE(response.find("\r\na=rtpmap:99 ZV_FMT_LDC/90000\r\n"), std::string::npos) << response;
    // The raw stream is still there, unchanged.
    const std::string raw = conn.request("DESCRIBE", url("depth/640_400_30_y16"), "Accept: application/sdp\r\n");
    EXPECT_NE(raw.find("\r\na=rtpmap:99 ZV_FMT_Y16/90000\r\n"), std::string::npos) << raw;
}

TEST_F(DepthCodecStream, FramesDecodeToTheRawY16FramesByteForByte) {
    const std::vector<DecodedRawFrame> raw = play("depth/640_400_30_y16", RawFrameDecoder::Payload::Raw, 4);
    ASSERT_EQ(raw.size(), 4u);
    for (const DecodedRawFrame& f : raw) {
        EXPECT_TRUE(inCycle(cycle, f.pixels)) << "raw frame " << f.header.frameNumber << " is a sensor frame";
    }
    std::vector<size_t> sizes;
    const std::vector<DecodedRawFrame> coded =
        play("depth/640_400_30_ldc", RawFrameDecoder::payloadFor("ldc", "y16"), 12, &sizes);
    ASSERT_EQ(coded.size(), 12u);
    // Starts at 0, so the first frame number must be at least 1, and each later one must be
    // greater than the one before.
    uint64_t last = 0;
    for (size_t i = 0; i < coded.size(); ++i) {
        const DecodedRawFrame& f = coded[i];
        EXPECT_EQ(f.header.width, 640u);
        EXPECT_EQ(f.header.height, 400u);
        EXPECT_EQ(f.header.extensionLength, 0u);
        EXPECT_GT(f.header.frameNumber, last);
        last = f.header.frameNumber;
        EXPECT_TRUE(inCycle(cycle, f.pixels)) << "coded frame " << f.header.frameNumber << " differs";
        // The limit is 26 + 640 * 400 * 2 / 3 = 170692 bytes, while raw Y16 pixels take 512000
        // bytes. So a packet passes only if it is coded to under about a third of the raw size.
        EXPECT_LT(sizes[i], 26 + 640 * 400 * 2 / 3) << "coded, not stored raw";
    }
}

TEST_F(DepthCodecStream, ZvctlGrabSavesADepthPicture) {
    char pattern[] = "/tmp/depth-grab-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, which is why the pattern is a writable array and not a
    // string literal.
    const std::string dir = mkdtemp(pattern);
    const std::string command = std::string(ZVCTL_PATH) + " grab 127.0.0.1 depth/640_400_30_ldc -n 2 -o " + dir;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) out += line;
    EXPECT_EQ(pclose(pipe), 0) << out;
    EXPECT_NE(out.find(" 640x400 light=- "), std::string::npos) << out;
    EXPECT_NE(out.find(" mm"), std::string::npos) << "depth legend range: " << out;
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        char magic[8] = {};
        in.read(magic, sizeof magic);
        // Bytes 1 to 3 of a PNG signature spell "PNG", so each file in the folder must begin as a
        // PNG.
        EXPECT_EQ(std::string(magic + 1, 3), "PNG") << entry.path();
        EXPECT_NE(entry.path().filename().string().find("depth-640_400_30_ldc-"), std::string::npos);
        ++pictures;
    }
    // The command asked for two frames with -n 2, so the folder must hold exactly two pictures.
    EXPECT_EQ(pictures, 2);
    std::filesystem::remove_all(dir);
}
