// Whole-process RTSP behaviour: served streams, SDP, playback with real clients, access policy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "RtspTestClient.h"
#include "ServerProcess.h"
#include "codec/RawFrameDecoder.h"
#include "codec/RawFrameHeader.h"

using namespace std::chrono_literals;

namespace {

// Runs the shell's `command -v` on the name with all output discarded, so it returns true only
// when `system` reports exit status 0, meaning the shell found the tool. The name goes into the
// command text as given.
bool hasTool(const char* name) { return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

std::string url(int port, const std::string& stream) {
    return "rtsp://127.0.0.1:" + std::to_string(port) + "/" + stream;
}

// Fixture that gives every test its own `server`, built before SetUp runs. SetUp holds the test
// back until that process is ready to serve.
class RtspStreaming : public ::testing::Test {
protected:
    void SetUp() override {
        // Waits up to 20 s on port 8557 and, on failure, appends the server's captured output to
        // the message so a failed start can be diagnosed.
        ASSERT_TRUE(ServerProcess::waitForPort(8557, true, 20s)) << server.output();
        // Requires the readiness log line at least once within 10 s, so no test body starts before
        // the server has printed it.
        ASSERT_TRUE(server.waitFor(">>>>>>>>>>>>>>>>>>>>>>>>>>right ir url already", 1, 10s));
    }
    ServerProcess server;
};

// One expected DESCRIBE answer: the port and stream path to ask for, the RTP payload type that
// must appear in the m=, rtpmap and fmtp lines, and the rtpmap encoding text.
struct SdpCase {
    int port;
    const char* stream;
    int pt;
    const char* rtpmap;
};

}  // namespace

TEST_F(RtspStreaming, EveryStreamAnswersDescribeWithItsSdp) {
    const SdpCase cases[] = {
        {8554, "depth/640_400_30_y16", 99, "ZV_FMT_Y16/90000"},  {8554, "depth/640_400_30_y14", 99, "ZV_FMT_Y14/90000"},
        {8554, "depth/640_400_30_rle", 99, "ZV_FMT_RLE/90000"},  {8554, "depth/1280_800_15_y16", 99, "ZV_FMT_Y16/90000"},
        {8556, "ir/640_400_30_y8", 97, "ZV_FMT_Y8/90000"},       {8556, "ir/640_400_30_rle", 97, "ZV_FMT_RLE/90000"},
        {8556, "ir/640_400_30_mjpg", 97, "ZV_FMT_MJPEG/90000"},  {8556, "ir/640_400_30_y16", 97, "ZV_FMT_Y16/90000"},
        {8556, "ir_l/1280_800_30_rle", 102, "ZV_FMT_RLE/90000"}, {8556, "ir_l/1280_800_30_y10", 102, "ZV_FMT_Y10/90000"},
        {8557, "ir_r/640_400_30_mjpg", 103, "ZV_FMT_MJPEG/90000"}, {8888, "color/1280_720_30_mjpg", 98, "ZV_FMT_MJPEG/90000"},
        {8888, "color/1280_720_30_h264", 96, "H264/90000"},
    };
    // Each case opens its own connection, which is destroyed at the end of the iteration. The four
    // depth cases on 8554 therefore come from successive connections rather than from one
    // connection holding an earlier claim.
    for (const SdpCase& c : cases) {
        // Tags every failure inside this iteration with the stream path, since the loop reports
        // through one test.
        SCOPED_TRACE(c.stream);
        RawRtspConnection conn(c.port);
        std::string response = conn.request("DESCRIBE", url(c.port, c.stream), "Accept: application/sdp\r\n");
        // ASSERT inside the loop ends the whole test at the first stream that does not answer 200,
        // and prints the raw answer.
        ASSERT_EQ(RawRtspConnection::status(response), 200) << response;
        const std::string pt = std::to_string(c.pt);
        // Payload type 96 marks the one H.264 case. It expects a lowercase "video" media line,
        // bandwidth 30000 and sprop parameter sets, while every other case expects "VIDEO", 20000
        // and a fixed fmtp line.
        const bool h264 = c.pt == 96;
        EXPECT_NE(response.find("\r\ns=Session streamed by \"testOnDemandRTSPServer\"\r\n"), std::string::npos);
        EXPECT_NE(response.find(std::string("\r\ni=") + c.stream + "\r\n"), std::string::npos);
        // For ir/640_400_30_y8 this looks for "\r\nm=VIDEO 0 RTP/AVP 97\r\n"; the CRLF on both
        // sides makes the match cover the whole line.
        EXPECT_NE(response.find("\r\nm=" + std::string(h264 ? "video" : "VIDEO") + " 0 RTP/AVP " + pt + "\r\n"),
                  std::string::npos);
        EXPECT_NE(response.find(std::string("\r\nb=AS:") + (h264 ? "30000" : "20000") + "\r\n"), std::string::npos);
        EXPECT_NE(response.find("\r\na=rtpmap:" + pt + " " + c.rtpmap + "\r\n"), std::string::npos);
        // Every stream has the single track "track1", which is the suffix the SETUP requests in
        // the later tests append to the stream URL.
        EXPECT_NE(response.find("\r\na=control:track1\r\n"), std::string::npos);
        if (h264) {
            // Both parameter sets: sequence and picture.
            size_t sprop = response.find("sprop-parameter-sets=");
            ASSERT_NE(sprop, std::string::npos) << response;
            // The comma may be anywhere after the attribute name; the search is not limited to the
            // fmtp line.
            EXPECT_NE(response.find(',', sprop), std::string::npos) << response;
            EXPECT_NE(response.find("profile-level-id="), std::string::npos) << response;
        } else {
            // The expected fmtp line is the same for every non-H.264 stream,
            // width=1024;height=1024;fps=15, even for the 640x400 and 1280x800 streams.
            EXPECT_NE(response.find("\r\na=fmtp:" + pt + ";width=1024;height=1024;fps=15;\r\n"), std::string::npos)
                << response;
        }
    }
    // A new connection after the loop, so the refused MJPG depth request is tested on its own.
    RawRtspConnection conn(8554);
    // A depth profile in MJPG has no rule, so no such stream.
    EXPECT_EQ(RawRtspConnection::status(conn.request("DESCRIBE", url(8554, "depth/640_400_30_mjpg"))), 404);
}

// One playback case: where to play from, how the decoder must read the payload, the picture size
// the decoded header must report, and the payload type every RTP packet must carry.
struct PlayCase {
    int port;
    const char* stream;
    RawFrameDecoder::Payload payload;
    uint32_t width, height;
    int pt;
};

TEST_F(RtspStreaming, RtspsrcPlaysRawRleAndJpegStreamsOverTcpAndUdp) {
    const PlayCase cases[] = {
        {8554, "depth/640_400_30_y16", RawFrameDecoder::Payload::Raw, 640, 400, 99},
        {8556, "ir_l/1280_800_30_rle", RawFrameDecoder::Payload::Rle, 1280, 800, 102},
        {8556, "ir/640_400_30_mjpg", RawFrameDecoder::Payload::Jpeg, 640, 400, 97},
        {8888, "color/1280_720_30_mjpg", RawFrameDecoder::Payload::Raw, 1280, 720, 98},
    };
    // The outer loop is the transport, so all four streams run over TCP first and then over UDP.
    for (bool tcp : {true, false}) {
        for (const PlayCase& c : cases) {
            SCOPED_TRACE(std::string(c.stream) + (tcp ? " tcp" : " udp"));
            // The test requires exactly five frames back from each stream, whichever transport is
            // in use.
            std::vector<ReceivedFrame> frames = receiveFrames(url(c.port, c.stream), tcp, 5, 8000);
            ASSERT_EQ(frames.size(), 5u);
            // A fresh decoder per case. The colour MJPG stream is read as Raw here, while the IR
            // MJPG stream is read as Jpeg.
            RawFrameDecoder decoder(c.payload);
            uint64_t lastNumber = 0;
            uint32_t lastTimestamp = 0;
            size_t decodedFrames = 0;
            for (size_t i = 0; i < frames.size(); ++i) {
                EXPECT_EQ(frames[i].payloadType, c.pt);
                // Caps the largest RTP packet seen in each frame at 8192 bytes.
                EXPECT_LE(frames[i].largestPacket, 8192u);
                DecodedRawFrame decoded;
                // A nonzero return means the frame did not decode. Over TCP no frame may fail,
                // while over UDP a failed frame is skipped without updating the last number and
                // timestamp.
                if (decoder.decode(frames[i].bytes.data(), frames[i].bytes.size(), decoded) != 0) {
                    EXPECT_FALSE(tcp) << "frame " << i << " does not decode";  // UDP may lose a packet
                    continue;
                }
                EXPECT_EQ(decoded.header.width, c.width);
                EXPECT_EQ(decoded.header.height, c.height);
                // Frame numbers must strictly rise. Because lastNumber starts at 0, the first
                // decoded frame must carry a number of at least 1.
                EXPECT_GT(decoded.header.frameNumber, lastNumber);
                // The timestamp check is skipped for the first decoded frame, because
                // lastTimestamp has no earlier value yet.
                if (decodedFrames > 0) {
                    // The unsigned difference is cast to int32_t so that a wrap still counts as
                    // forward. For example, last 0xFFFFFF00 and next 0x00000100 differ by 0x200,
                    // which is 512 and passes.
                    EXPECT_GT(static_cast<int32_t>(frames[i].rtpTimestamp - lastTimestamp), 0);
                }
                lastNumber = decoded.header.frameNumber;
                lastTimestamp = frames[i].rtpTimestamp;
                // The pixel count is checked only for RLE and JPEG payloads. For ir_l at 1280x800
                // that is 1024000; size_t{c.width} widens the value before the multiply.
                if (c.payload != RawFrameDecoder::Payload::Raw) {
                    EXPECT_EQ(decoded.pixels.size(), size_t{c.width} * c.height);
                }
                ++decodedFrames;
            }
            // Of the five frames received, up to two may fail to decode, which only UDP allows.
            EXPECT_GE(decodedFrames, 3u);
        }
    }
}

TEST_F(RtspStreaming, FfmpegDecodesColorH264OverTcpAndUdp) {
    // The test is skipped rather than failed on a machine without either tool.
    if (!hasTool("ffprobe") || !hasTool("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg tools not installed";
    }
    for (const char* transport : {"tcp", "udp"}) {
        SCOPED_TRACE(transport);
        const std::string source =
            std::string("-rtsp_transport ") + transport + " -i " + url(8888, "color/1280_720_30_h264");
        // Limited to 20 s by `timeout`, ffprobe prints "codec,width,height" as CSV for the first
        // video stream, with stderr dropped so only that line comes back.
        const std::string probe = std::string("timeout 20 ffprobe -v error -rtsp_transport ") + transport +
                                  " -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 " +
                                  url(8888, "color/1280_720_30_h264") + " 2>/dev/null";
        FILE* pipe = popen(probe.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // fgets reads one line, newline included, into the zeroed 128-byte buffer. If there is no
        // output it returns null, giving an empty string that fails the comparison below.
        char line[128] = {};
        std::string result = fgets(line, sizeof line, pipe) ? line : "";
        pclose(pipe);
        EXPECT_EQ(result, "h264,1280,720\n");
        // Decodes ten frames into the null muxer. A decode error, or a hang cut off by `timeout`,
        // makes the exit status nonzero.
        const std::string decode = "timeout 20 ffmpeg -v error " + source + " -frames:v 10 -f null - >/dev/null 2>&1";
        EXPECT_EQ(system(decode.c_str()), 0);
    }
}

TEST_F(RtspStreaming, OneHostAndOneClaimPerStreamKind) {
    RawRtspConnection owner(8554);
    std::string described = owner.request("DESCRIBE", url(8554, "depth/640_400_30_y16"));
    ASSERT_EQ(RawRtspConnection::status(described), 200);

    RawRtspConnection otherHost(8556, "127.0.0.2");
    ASSERT_TRUE(otherHost.connected());
    // The other host is refused even on another port and another kind, because the whole box
    // belongs to 127.0.0.1.
    EXPECT_EQ(RawRtspConnection::status(otherHost.request("DESCRIBE", url(8556, "ir/640_400_30_y8"))), 401);

    RawRtspConnection secondClaim(8554);
    // Same host and same kind (depth, with the Y14 format) on a second connection is refused,
    // since only one connection may claim a kind.
    EXPECT_EQ(RawRtspConnection::status(secondClaim.request("DESCRIBE", url(8554, "depth/640_400_30_y14"))), 401);
    RawRtspConnection otherKind(8556);
    // Same host with a kind no one has claimed is accepted.
    EXPECT_EQ(RawRtspConnection::status(otherKind.request("DESCRIBE", url(8556, "ir/640_400_30_y8"))), 200);
    otherKind.close();  // closing the connection releases its claim

    std::string setup = owner.request("SETUP", url(8554, "depth/640_400_30_y16/track1"),
                                      "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    ASSERT_EQ(RawRtspConnection::status(setup), 200) << setup;
    // RawRtspConnection::header extracts the Session value from the SETUP answer, and later
    // requests send it back as a header line.
    const std::string session = "Session: " + RawRtspConnection::header(setup, "Session") + "\r\n";
    // TEARDOWN drops the owner's depth claim even though the owner's connection stays open.
    EXPECT_EQ(RawRtspConnection::status(owner.request("TEARDOWN", url(8554, "depth/640_400_30_y16"), session)), 200);

    // The last claim is gone, so the box has no owner: the other host gets in while `owner` stays connected.
    RawRtspConnection retry(8556, "127.0.0.2");
    EXPECT_EQ(RawRtspConnection::status(retry.request("DESCRIBE", url(8556, "ir/640_400_30_y8"))), 200);
    // The test also requires both return-code log lines to have appeared, each within 1 s.
    EXPECT_TRUE(server.waitFor("ret = -2", 1, 1s));
    EXPECT_TRUE(server.waitFor("ret = -3", 1, 1s));
}

// Starts its own server with the "nocolor" argument, outside the fixture, so the readiness check
// uses port 8554 instead of 8557.
TEST(RtspStreamingModels, CameraWithoutColorServesNothingOn8888) {
    ServerProcess server("nocolor");
    ASSERT_TRUE(ServerProcess::waitForPort(8554, true, 20s)) << server.output();
    ASSERT_TRUE(server.waitFor(">>>>>>>>>>>>>>>>>>>>>>>>>>right ir url already", 1, 10s));
    // A 0 ms wait makes this a single immediate check that nothing listens on 8888.
    EXPECT_FALSE(ServerProcess::waitForPort(8888, true, 0ms));
    EXPECT_EQ(server.count("ColorRtspServer start !!!"), 0u);
    RawRtspConnection conn(8554);
    EXPECT_EQ(RawRtspConnection::status(conn.request("DESCRIBE", url(8554, "depth/640_400_30_y16"))), 200);
}

namespace {

// DESCRIBE, SETUP (interleaved) and PLAY of a stream on one connection; the PLAY status.
int describeSetupPlay(RawRtspConnection& conn, int port, const std::string& stream) {
    // A refused DESCRIBE returns 0 rather than its own status, so callers can tell it apart from a
    // SETUP or PLAY status.
    if (RawRtspConnection::status(conn.request("DESCRIBE", url(port, stream))) != 200) {
        return 0;
    }
    std::string setup = conn.request("SETUP", url(port, stream) + "/track1",
                                     "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    if (RawRtspConnection::status(setup) != 200) {
        // A refused SETUP returns its own status (e.g. 401) without trying PLAY.
        return RawRtspConnection::status(setup);
    }
    const std::string session = "Session: " + RawRtspConnection::header(setup, "Session") + "\r\n";
    return RawRtspConnection::status(conn.request("PLAY", url(port, stream), session));
}

}  // namespace

// Claims belong to the connection and end with it, and only served paths claim.
TEST_F(RtspStreaming, ClaimsEndWithTheirConnection) {
    // The connection destructor's log line tells the test that the server has finished closing a
    // connection.
    const std::string closedLine = "ZVRTSPClientConnection::~ZVRTSPClientConnection";
    {
        SCOPED_TRACE("two kinds on one connection, closed");
        // One connection may describe two kinds on 8556 and so hold both claims.
        RawRtspConnection both(8556);
        ASSERT_EQ(RawRtspConnection::status(both.request("DESCRIBE", url(8556, "ir/640_400_30_y8"))), 200);
        ASSERT_EQ(RawRtspConnection::status(both.request("DESCRIBE", url(8556, "ir_l/1280_800_30_rle"))), 200);
        // Counting before the close lets the wait below look for exactly one more destructor line.
        const size_t closedBefore = server.count(closedLine);
        both.close();
        // The test waits for the server-side close so that both claims are gone before the other
        // host tries.
        ASSERT_TRUE(server.waitFor(closedLine, closedBefore + 1, 5s));
        RawRtspConnection otherHost(8556, "127.0.0.2");
        // A full DESCRIBE, SETUP and PLAY from another host succeeds only if the closed connection
        // left no claim and no ownership.
        EXPECT_EQ(describeSetupPlay(otherHost, 8556, "ir_l/1280_800_30_rle"), 200);
        const size_t closedAfter = server.count(closedLine);
        otherHost.close();
        // Waiting for this close too keeps the next block from meeting the other host's claim.
        ASSERT_TRUE(server.waitFor(closedLine, closedAfter + 1, 5s));
    }
    {
        SCOPED_TRACE("a kind this port does not serve");
        RawRtspConnection wrongPort(8554);
        // Port 8554 does not serve IR paths, so the DESCRIBE fails with 404.
        EXPECT_EQ(RawRtspConnection::status(wrongPort.request("DESCRIBE", url(8554, "ir/640_400_30_y8"))), 404);
        // Still connected, yet it claimed nothing and owns nothing.
        RawRtspConnection otherHost(8556, "127.0.0.2");
        // The other host gets in while wrongPort is still open, showing that the 404 claimed
        // nothing.
        EXPECT_EQ(RawRtspConnection::status(otherHost.request("DESCRIBE", url(8556, "ir/640_400_30_y8"))), 200);
    }
}

namespace {

struct KindCase {
    int port;
    const char* stream;
    const char* kind;
};

}  // namespace

// Refused requests of other connections build nothing, so they cannot stop the owner's sensor.
TEST_F(RtspStreaming, OtherConnectionsCannotStopTheOwnersStream) {
    // One case per stream kind, each on the port that serves it; the kind text completes the stop
    // log line.
    const KindCase cases[] = {
        {8554, "depth/640_400_30_y16", "depth"},
        {8556, "ir_l/1280_800_30_rle", "ir_l"},
        {8557, "ir_r/640_400_30_y8", "ir_r"},
        {8888, "color/1280_720_30_mjpg", "color"},
    };
    const std::string transport = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.stream);
        const std::string stopLine = std::string("begin to stopStream, StreamType = ") + c.kind;
        const std::string playLine = "ZVRTSPClientSession::handleCmd_PLAY";
        // Both counts are taken before the owner starts, so the waits and comparisons below see
        // only lines this iteration produces.
        const size_t stopsBefore = server.count(stopLine);
        const size_t playsBefore = server.count(playLine);
        std::vector<ReceivedFrame> frames;
        // The owner runs on its own thread and wants 60 frames within 15000. `frames` is written
        // only by that thread and read only after join.
        std::thread owner([&] { frames = receiveFrames(url(c.port, c.stream), true, 60, 15000); });
        // Waiting for the owner's PLAY makes every request below meet a stream that is already
        // owned and playing.
        ASSERT_TRUE(server.waitFor(playLine, playsBefore + 1, 10s));

        RawRtspConnection otherHost(c.port, "127.0.0.2");
        // A SETUP from another host, with no DESCRIBE and no session, is refused.
        EXPECT_EQ(RawRtspConnection::status(otherHost.request("SETUP", url(c.port, c.stream) + "/track1", transport)),
                  401);
        RawRtspConnection sameHost(c.port);
        EXPECT_EQ(RawRtspConnection::status(sameHost.request("SETUP", url(c.port, c.stream) + "/track1", transport)),
                  401) << "a second connection of the same kind";
        // A result of 0 means the second connection's DESCRIBE was itself refused.
        EXPECT_EQ(describeSetupPlay(sameHost, c.port, c.stream), 0);
        // A SETUP asking for an unknown transport also gets 401.
        EXPECT_EQ(RawRtspConnection::status(sameHost.request("SETUP", url(c.port, c.stream) + "/track1",
                                                             "Transport: RTP/XYZ;unicast\r\n")),
                  401);
        // Both intruders close before the stop count is checked, so any stop caused by their close
        // would already show.
        otherHost.close();
        sameHost.close();
        // The owner still streams: nothing stopped its sensor.
        EXPECT_EQ(server.count(stopLine), stopsBefore);
        owner.join();
        // All 60 frames arrive, showing the owner streamed through the refused requests.
        EXPECT_EQ(frames.size(), 60u);
        // The end of the owner's session produces exactly one more stop line within 5 s.
        EXPECT_TRUE(server.waitFor(stopLine, stopsBefore + 1, 5s)) << "the owner's end stops the sensor";
    }
}

// A session id is no key: requests on a session from another host are refused and leave it intact.
TEST_F(RtspStreaming, OnlyTheSessionsHostMayUseIt) {
    const std::string stream = "depth/640_400_30_y16";
    const std::string stopLine = "begin to stopStream, StreamType = depth";
    RawRtspConnection owner(8554);
    ASSERT_EQ(RawRtspConnection::status(owner.request("DESCRIBE", url(8554, stream))), 200);
    // UDP keeps the owner's RTSP connection free of stream data, so its requests read plain answers.
    std::string setup = owner.request("SETUP", url(8554, stream) + "/track1",
                                      "Transport: RTP/AVP;unicast;client_port=47000-47001\r\n");
    ASSERT_EQ(RawRtspConnection::status(setup), 200) << setup;
    const std::string session = "Session: " + RawRtspConnection::header(setup, "Session") + "\r\n";
    ASSERT_EQ(RawRtspConnection::status(owner.request("PLAY", url(8554, stream), session)), 200);
    // The baseline is taken after PLAY, so the only stop this test may see is the one caused by
    // the owner's TEARDOWN.
    const size_t stops = server.count(stopLine);

    const char* const methods[] = {"PAUSE", "TEARDOWN", "GET_PARAMETER", "SET_PARAMETER", "PLAY"};
    {
        RawRtspConnection otherHost(8554, "127.0.0.2");
        for (const char* method : methods) {
            // Every method, including PLAY and TEARDOWN, is refused even though the request
            // carries the owner's session header.
            EXPECT_EQ(RawRtspConnection::status(otherHost.request(method, url(8554, stream), session)), 401) << method;
        }
        // A SETUP that reuses the session with other client ports is refused too.
        EXPECT_EQ(RawRtspConnection::status(otherHost.request(
                      "SETUP", url(8554, stream) + "/track1", session + "Transport: RTP/AVP;unicast;client_port=47002-47003\r\n")),
                  401);
        const size_t closed = server.count("ZVRTSPClientConnection::~ZVRTSPClientConnection");
        otherHost.close();
        // The test waits until the other host's connection has closed on the server, so anything
        // its close triggered is counted below.
        ASSERT_TRUE(server.waitFor("ZVRTSPClientConnection::~ZVRTSPClientConnection", closed + 1, 5s));
    }
    EXPECT_EQ(server.count(stopLine), stops) << "the owner's stream still runs";
    // The owner's session still answers its own GET_PARAMETER.
    EXPECT_EQ(RawRtspConnection::status(owner.request("GET_PARAMETER", url(8554, stream), session)), 200);
    EXPECT_EQ(RawRtspConnection::status(owner.request("TEARDOWN", url(8554, stream), session)), 200);
    // The owner's TEARDOWN adds exactly one depth stop line.
    EXPECT_TRUE(server.waitFor(stopLine, stops + 1, 5s));
}

// A request body larger than the box accepts is refused before it is read, and the connection ends.
TEST_F(RtspStreaming, OversizedRequestBodyIsRefused) {
    struct Case {
        const char* contentLength;
        int status;
    };
    // All three lengths, 2000000000, 268435456 and 4097, must get 413, so the largest accepted
    // body is below 4097 bytes.
    const Case cases[] = {{"2000000000", 413}, {"268435456", 413}, {"4097", 413}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentLength);
        RawRtspConnection conn(8554);
        // Only headers are sent, so the 413 must come from the Content-Length value alone, before
        // any body arrives.
        const std::string response = conn.request("SET_PARAMETER", url(8554, "depth/640_400_30_y16"),
                                                  std::string("Content-Type: text/parameters\r\nContent-Length: ") +
                                                      c.contentLength + "\r\n");
        EXPECT_EQ(RawRtspConnection::status(response), c.status) << response;
        const auto start = std::chrono::steady_clock::now();
        // An empty answer on the same connection means the server has closed it. The time bound
        // shows the close came at once, not after a read timeout.
        EXPECT_EQ(conn.request("OPTIONS", url(8554, "")), "") << "the server closed the connection";
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    // The port still serves others.
    RawRtspConnection conn(8554);
    // A new connection to 8554 still gets OPTIONS answered, showing the refusal affected only that
    // connection.
    EXPECT_EQ(RawRtspConnection::status(conn.request("OPTIONS", url(8554, ""))), 200);
}

// A camera that fails while a stream is set up gets that DESCRIBE a prompt error; the rest of its
// port and the other ports go on, and the stream starts again once the camera recovers.
TEST_F(RtspStreaming, FailingCameraRefusesItsStreamAndBlocksNothingElse) {
    // Each fault is sent to the simulator as "fault " plus this text before the DESCRIBE.
    const char* const faults[] = {"start device_busy", "start camera_disconnected", "getStreamProfileList io",
                                  "setBoolProperty io"};
    const std::string stream = "depth/640_400_30_y16";
    std::vector<ReceivedFrame> otherPort;
    // The right IR stream on 8557 plays through all four faults and must deliver 150 frames within
    // 30000.
    std::thread player([&] { otherPort = receiveFrames(url(8557, "ir_r/640_400_30_y8"), true, 150, 30000); });
    // The player's PLAY must be handled before any fault is injected.
    ASSERT_TRUE(server.waitFor("ZVRTSPClientSession::handleCmd_PLAY", 1, 10s));
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        const size_t refusals = server.count(stream + " cannot start, its request is refused");
        ASSERT_EQ(server.zvsim(std::string("fault ") + fault), 0);
        RawRtspConnection describing(8554);
        std::string answer;
        const auto start = std::chrono::steady_clock::now();
        // The DESCRIBE runs on its own thread, so port 8554 can be probed while the DESCRIBE waits
        // on the failing camera.
        std::thread describe([&] { answer = describing.request("DESCRIBE", url(8554, stream)); });
        RawRtspConnection sameport(8554);
        // OPTIONS on the same port is answered while the DESCRIBE is still pending.
        EXPECT_EQ(RawRtspConnection::status(sameport.request("OPTIONS", url(8554, ""))), 200);
        describe.join();
        EXPECT_EQ(RawRtspConnection::status(answer), 503) << answer;
        // 503 must come within 2 s of the start.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        // Each fault adds exactly one refusal log line.
        EXPECT_EQ(server.count(stream + " cannot start, its request is refused"), refusals + 1);
        ASSERT_EQ(server.zvsim("fault clear"), 0);
        describing.close();
        RawRtspConnection recovered(8554);
        // After `fault clear`, and with the first connection closed, a new DESCRIBE of the same
        // stream succeeds.
        EXPECT_EQ(RawRtspConnection::status(recovered.request("DESCRIBE", url(8554, stream))), 200);
    }
    player.join();
    EXPECT_EQ(otherPort.size(), 150u) << "right IR on 8557 kept streaming through every fault";
}

// A camera that starts but sends nothing is refused after the first-frame wait, and meanwhile holds
// up only the connection that asked for it.
TEST_F(RtspStreaming, SilentCameraIsRefusedAfterItsWaitAndHoldsUpNoOtherConnection) {
    const std::string stream = "depth/640_400_30_y16";
    // "camera mute" makes the camera start but send no frames.
    ASSERT_EQ(server.zvsim("camera mute"), 0);
    RawRtspConnection describing(8554);
    std::string answer;
    const auto start = std::chrono::steady_clock::now();
    std::thread describe([&] { answer = describing.request("DESCRIBE", url(8554, stream)); });
    // The 500 ms sleep lets the DESCRIBE reach the first-frame wait before the other ports are
    // probed.
    std::this_thread::sleep_for(500ms);
    for (int port : {8554, 8556, 8557}) {
        RawRtspConnection other(port);
        const auto asked = std::chrono::steady_clock::now();
        // Every port, 8554 included, answers OPTIONS within 1 s while the DESCRIBE still waits.
        EXPECT_EQ(RawRtspConnection::status(other.request("OPTIONS", url(port, ""))), 200) << port;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << port;
    }
    describe.join();
    EXPECT_EQ(RawRtspConnection::status(answer), 503) << answer;
    // At least 4 s must pass before the 503, so the refusal comes after the wait and not at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_TRUE(server.waitFor("no frame within 5000 ms, the stream is refused", 1, 1s));
    ASSERT_EQ(server.zvsim("camera unmute"), 0);
    describing.close();
    RawRtspConnection recovered(8554);
    // After unmute, with the first connection closed, the same stream can be described again.
    EXPECT_EQ(RawRtspConnection::status(recovered.request("DESCRIBE", url(8554, stream))), 200);
}

namespace {

// Reads /proc/<pid>/status line by line; rfind at position 0 tests for the "VmRSS:" prefix. atol
// skips the spaces after the six-character label and stops at " kB", so it returns kilobytes. It
// returns -1 if there is no such line or the file cannot be read.
long rssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

}  // namespace

// The camera's clock runs on while a session is paused; the frames after PLAY must not wait for it.
TEST_F(RtspStreaming, PauseThenPlayResumesAtTheCameraRate) {
    const std::string stream = "depth/640_400_30_y16";
    RawRtspConnection client(8554);
    ASSERT_EQ(RawRtspConnection::status(client.request("DESCRIBE", url(8554, stream))), 200);
    const std::string setup =
        client.request("SETUP", url(8554, stream) + "/track1", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    ASSERT_EQ(RawRtspConnection::status(setup), 200) << setup;
    const std::string session = "Session: " + RawRtspConnection::header(setup, "Session") + "\r\n";
    ASSERT_EQ(RawRtspConnection::status(client.request("PLAY", url(8554, stream), session)), 200);
    // Reads frames from the interleaved RTP data on the RTSP connection itself; ten must arrive
    // within 5000.
    ASSERT_EQ(client.readInterleavedFrames(10, 5000).size(), 10u);

    ASSERT_EQ(RawRtspConnection::status(client.request("PAUSE", url(8554, stream), session)), 200);
    // The session stays paused for 1500 ms while the camera keeps producing frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(RawRtspConnection::status(client.request("PLAY", url(8554, stream), session)), 200);
    // 3 s hold 90 camera frames; before the mend about 2 came, each as late as the pause was long.
    EXPECT_EQ(client.readInterleavedFrames(20, 3000).size(), 20u);
}

// A client that stops reading (a small receive buffer fills at once) holds no backlog on the box:
// the frames it cannot take are dropped whole, the header's frame numbers show the gap, and when it
// reads again it gets current frames. Other clients stream on at full rate meanwhile.
TEST_F(RtspStreaming, StalledReaderGetsCurrentWholeFramesAndCostsNoMemory) {
    const std::string stream = "depth/640_400_30_y16";
    // 640*400*2 = 512000, plus 26 gives 512026 bytes per received frame.
    const size_t frameBytes = 26 + 640 * 400 * 2;
    // The third argument is the receive buffer size. 16384 bytes is far less than one 512026-byte
    // frame, so it fills as soon as reading stops.
    RawRtspConnection reader(8554, "127.0.0.1", 16384);
    ASSERT_EQ(RawRtspConnection::status(reader.request("DESCRIBE", url(8554, stream))), 200);
    const std::string setup =
        reader.request("SETUP", url(8554, stream) + "/track1", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    ASSERT_EQ(RawRtspConnection::status(setup), 200) << setup;
    const std::string session = "Session: " + RawRtspConnection::header(setup, "Session") + "\r\n";
    ASSERT_EQ(RawRtspConnection::status(reader.request("PLAY", url(8554, stream), session)), 200);
    // The last of these ten frames is the reference for the frame numbers and timestamps checked
    // after the stall.
    std::vector<ReceivedFrame> before = reader.readInterleavedFrames(10, 5000);
    ASSERT_EQ(before.size(), 10u);
    // The memory baseline is taken once streaming runs, so the stall's growth is measured against
    // a live server.
    const long rssBefore = rssKb(server.pid());

    // Stop reading for three seconds while another port streams.
    std::vector<ReceivedFrame> otherPort = receiveFrames(url(8557, "ir_r/640_400_30_y8"), true, 75, 3500);
    // While the reader is not read, another port must deliver 75 frames within 3500.
    EXPECT_EQ(otherPort.size(), 75u) << "the stalled reader slows nobody else";
    const long rssStalled = rssKb(server.pid());
    // Logged at the first drop and every hundredth.
    EXPECT_GE(server.count("client behind, frame dropped"), 1u);

    // Reading resumes on the same connection, with no new request.
    std::vector<ReceivedFrame> after = reader.readInterleavedFrames(10, 5000);
    ASSERT_EQ(after.size(), 10u);
    const RawFrameHeader last = RawFrameHeader::read(before.back().bytes.data());
    uint32_t previousNumber = last.frameNumber;
    bool gap = false;
    for (const ReceivedFrame& f : after) {
        // Every frame after the stall must be exactly one whole frame, never a partial one.
        ASSERT_EQ(f.bytes.size(), frameBytes) << "whole frames only";
        const RawFrameHeader h = RawFrameHeader::read(f.bytes.data());
        EXPECT_GT(h.frameNumber, previousNumber);
        // A gap is any step above one, e.g. frame 41 followed by frame 95.
        gap = gap || h.frameNumber > previousNumber + 1;
        previousNumber = h.frameNumber;
    }
    EXPECT_TRUE(gap) << "the dropped frames show as a gap in the numbers";
    // At most the frame that was on its way waits out the stall; the ones after it are current.
    const RawFrameHeader third = RawFrameHeader::read(after[2].bytes.data());
    // after[2] is used so that the first two frames after resuming may be old. The difference is
    // unsigned, in the header's own timestamp units.
    EXPECT_GE(third.timeStamp - last.timeStamp, 2500u) << "frames after the stall are fresh, not a backlog";
#if !defined(__SANITIZE_ADDRESS__)
    // Three seconds of depth is 46 MB; a backlog would show. (ASan's quarantine hides it.)
    EXPECT_LT(rssStalled - rssBefore, 20 * 1024) << rssBefore << " kB before, " << rssStalled << " kB stalled";
#else
    (void)rssBefore;
    (void)rssStalled;
#endif
}
