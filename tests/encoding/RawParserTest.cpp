// Raw frame parser: packet layout, IR extension, RLE and JPEG payloads, failures, delivery limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "FrameFeed.h"
#include "TestImages.h"
#include "codec/RawFrameDecoder.h"
#include "encoding/RawParser.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = FrameRateGovernor::Clock;

// Frame rate is fixed at 30. As the tests below show, format is what the camera delivers and codec
// chooses how the payload goes out.
SensorCfg cfgOf(const std::string& stream, int w, int h, const std::string& format, const std::string& codec) {
    return SensorCfg().setStream(stream).setWidth(w).setHeight(h).setFps(30).setFormat(format).setCodec(codec);
}

class RawParserTest : public testing::Test {
protected:
    // Stdout is captured around construction so tests can check start-up lines such as the RLE
    // threshold print. The clock lambda reads the fixture's now, so a test controls time by
    // changing that one field.
    std::unique_ptr<RawParser> make(const SensorCfg& cfg) {
        testing::internal::CaptureStdout();
        auto p = std::make_unique<RawParser>(feed.getter(), cfg, nullptr, env, [this] { return now; });
        log = testing::internal::GetCapturedStdout();
        return p;
    }
    // Runs one parse into the delivery sink and returns the collected bytes. log is replaced, so
    // it holds only this call's output.
    Bytes parse(RawParser& p) {
        testing::internal::CaptureStdout();
        p.parse(delivery.out());
        log = testing::internal::GetCapturedStdout();
        return delivery.bytes();
    }
    // Fails the test unless the decoder returns 0, then returns the header, the optional extension
    // and the pixels.
    DecodedRawFrame decode(const Bytes& packet, RawFrameDecoder::Payload kind) {
        RawFrameDecoder d(kind);
        DecodedRawFrame f;
        EXPECT_EQ(d.decode(packet.data(), packet.size(), f), 0);
        return f;
    }

    FrameFeed feed;
    // The device getter returns an empty pointer, so only tests that pass their own environment
    // have a device. rleValues starts empty and is set per test.
    ParserEnvironment env{[] { return std::shared_ptr<zv::Device>(); }, {}};
    // The sink is capped at the parser's own delivery limit, so the limit test can push exactly
    // against it.
    Delivery delivery{RawParser::kMaxDelivery};
    std::string log;
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
};

TEST_F(RawParserTest, DepthFramesGoOutUnchangedWithNumbersFromOne) {
    auto p = make(cfgOf("depth", 64, 40, "y16", "y16"));
    const Bytes depth = testimg::noise(64 * 40 * 2, 1, 100, 128);
    feed.push(depth, 1000, ZV_FMT_Y16);
    feed.push(depth, 1033, ZV_FMT_Y16);
    Bytes out = parse(*p);
    // 26 header bytes precede the untouched 64*40*2 = 5120 depth bytes, 5146 in all.
    ASSERT_EQ(out.size(), 26 + depth.size());
    DecodedRawFrame f = decode(out, RawFrameDecoder::Payload::Raw);
    EXPECT_EQ(f.header.frameNumber, 1u);
    EXPECT_EQ(f.header.extensionLength, 0u);
    EXPECT_EQ(f.header.timeStamp, 1000u);
    EXPECT_EQ(f.header.width, 64u);
    EXPECT_EQ(f.header.height, 40u);
    EXPECT_EQ(f.pixels, depth);
    // Byte layout: little-endian, packed.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 26),
              (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 3, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 40, 0, 0, 0}));

    // The second parse takes the second pushed frame, numbered 2.
    EXPECT_EQ(RawFrameHeader::read(parse(*p).data()).frameNumber, 2u);
    // The feed is now empty: nothing is delivered and the parser logs "send fail" followed by
    // stream/width_height_fps_format.
    EXPECT_TRUE(parse(*p).empty());
    EXPECT_EQ(log, "send faildepth/64_40_30_y16\n");
    feed.push(depth, 1066, ZV_FMT_Y16);
    // The empty parse took no number, so frame 1066 is numbered 3.
    EXPECT_EQ(RawFrameHeader::read(parse(*p).data()).frameNumber, 3u) << "a missing frame uses no number";
}

// The 8 extra bytes (34 instead of 26) appear only for ir_l or ir_r frames pushed as IR frames
// with a non-negative light type. Plain "ir", an ordinary Y8 frame and light type -1 each get the
// bare header.
TEST_F(RawParserTest, LightTypeExtensionOnlyOnLeftAndRightIr) {
    struct Case {
        std::string stream;
        bool irFrame;
        int32_t lightType;
        bool extension;
    };
    const std::vector<Case> cases = {
        {"ir_l", true, 2, true}, {"ir_r", true, 0, true},  {"ir", true, 2, false},
        {"ir_r", false, 2, false}, {"ir_l", true, -1, false},
    };
    const Bytes img = testimg::irDots(32, 8, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        auto p = make(cfgOf(c.stream, 32, 8, "y8", "y8"));
        if (c.irFrame) {
            feed.pushIr(img, 5, c.lightType);
        } else {
            feed.push(img, 5, ZV_FMT_Y8);
        }
        const Bytes out = parse(*p);
        ASSERT_EQ(out.size(), (c.extension ? 34 : 26) + img.size());
        const DecodedRawFrame f = decode(out, RawFrameDecoder::Payload::Raw);
        EXPECT_EQ(f.hasExtension, c.extension);
        if (c.extension) {
            EXPECT_EQ(f.extension.payloadSize, img.size());
            EXPECT_EQ(f.extension.lightType, c.lightType);
        }
        EXPECT_EQ(f.pixels, img);
    }
}

TEST_F(RawParserTest, RleStreamCarriesMidValueCodeWithTheCameraDevicesParameters) {
    // The five values reach the parser through the environment and are printed at construction.
    // midValueImage receives the same five as low, high, dark, middle and bright.
    env.rleValues = [](int32_t out[5]) {
        const int32_t values[5] = {30, 90, 3, 5, 12};
        std::copy(values, values + 5, out);
    };
    auto p = make(cfgOf("ir_l", 640, 400, "y8", "rle"));
    EXPECT_NE(log.find("cur threshold = 30 90 3 5 12---->!\n"), std::string::npos) << log;
    const Bytes img = testimg::irDots(640, 400, 6);
    feed.pushIr(img, 77, 1);
    const Bytes out = parse(*p);
    const DecodedRawFrame f = decode(out, RawFrameDecoder::Payload::Rle);
    // With RLE the extension's payloadSize is the encoded length, which is everything after the 34
    // bytes of header and extension.
    EXPECT_EQ(f.extension.payloadSize, out.size() - 34);
    EXPECT_LT(out.size(), img.size());
    EXPECT_EQ(f.pixels, testimg::midValueImage(img, {30, 90, 3, 5, 12}));
    // The governor counts the encoded payload bytes, not the 640*400 raw image.
    EXPECT_EQ(p->governor().windowTotal(), static_cast<int64_t>(f.extension.payloadSize));
}

TEST_F(RawParserTest, CameraRleAndOtherCodecsSendTheCameraBytes) {
    // Camera RLE frames go out unchanged as a Raw payload, but their 5 bytes are still counted by
    // the governor.
    auto p = make(cfgOf("ir_r", 16, 4, "rle", "rle"));  // the camera's own RLE data
    const Bytes cameraRle = {1, 2, 3, 4, 5};
    feed.pushIr(cameraRle, 1, 0, ZV_FMT_RLE);
    const Bytes out = parse(*p);
    EXPECT_EQ(decode(out, RawFrameDecoder::Payload::Raw).pixels, cameraRle);
    EXPECT_EQ(p->governor().windowTotal(), 5) << "rle streams are accounted";
}

TEST_F(RawParserTest, RleFailuresDeliverNothing) {
    struct Case {
        int w, h;
        size_t frameBytes;
        std::string line;
    };
    const std::vector<Case> cases = {
        {0, 0, 16, "rle compress faild, size=0, success=0\n"},    // empty image: nothing encoded
        {32, 8, 100, "rle compress faild, size=0, success=-1\n"},  // frame shorter than the image
    };
    // Each failure delivers nothing and prints one line with size 0 and the encoder's result code.
    for (const Case& c : cases) {
        auto p = make(cfgOf("ir", c.w, c.h, "y8", "rle"));
        feed.push(Bytes(c.frameBytes, 9), 1, ZV_FMT_Y8);
        EXPECT_TRUE(parse(*p).empty());
        EXPECT_EQ(log, c.line);
    }
    // The failed frame used up its number.
    auto p = make(cfgOf("ir", 32, 8, "y8", "rle"));
    // 10 bytes is less than the 32*8 = 256-byte image, so this frame fails and uses number 1. The
    // full frame after it gets number 2.
    feed.push(Bytes(10, 9), 1, ZV_FMT_Y8);
    feed.push(Bytes(32 * 8, 9), 2, ZV_FMT_Y8);
    // This first parse handles the failing frame; its empty result is ignored.
    parse(*p);
    const Bytes out = parse(*p);
    ASSERT_GE(out.size(), 26u);
    EXPECT_EQ(RawFrameHeader::read(out.data()).frameNumber, 2u);
}

TEST_F(RawParserTest, LosslessDepthStreamDecodesToTheCameraFrame) {
    auto p = make(cfgOf("depth", 64, 40, "y16", "ldc"));
    std::vector<uint16_t> mm(64 * 40);
    // Rows are 64 pixels. The first 5 columns of each row are 0 (no depth), and the rest are 900
    // plus i % 7, plus 1 for every 10 rows (i / 640). For example, i = 70 gives 900.
    for (size_t i = 0; i < mm.size(); ++i) mm[i] = (i % 64 < 5) ? 0 : static_cast<uint16_t>(900 + i % 7 + i / 640);
    Bytes depth(mm.size() * 2);
    // Packs each value as little-endian Y16, low byte first, as the camera sends it.
    for (size_t i = 0; i < mm.size(); ++i) {
        depth[2 * i] = static_cast<uint8_t>(mm[i]);
        depth[2 * i + 1] = static_cast<uint8_t>(mm[i] >> 8);
    }
    feed.push(depth, 77, ZV_FMT_Y16);
    feed.push(Bytes(depth.begin(), depth.end() - 2), 78, ZV_FMT_Y16);
    const Bytes out = parse(*p);
    ASSERT_GT(out.size(), 30u);
    // Coded output must be under 26 + 2560 = 2586 bytes, half the raw payload plus the header.
    EXPECT_LT(out.size(), 26 + depth.size() / 2) << "coded, not raw";
    // The coded payload starts right after the 26-byte header with 'L', 'D', 'C' and the byte 2.
    EXPECT_EQ(Bytes(out.begin() + 26, out.begin() + 30), (Bytes{'L', 'D', 'C', 2}));
    const DecodedRawFrame f = decode(out, RawFrameDecoder::payloadFor("ldc", "y16"));
    EXPECT_EQ(f.header.frameNumber, 1u);
    EXPECT_EQ(f.header.extensionLength, 0u);
    EXPECT_EQ(f.header.timeStamp, 77u);
    EXPECT_EQ(f.pixels, depth);
    // A frame shorter than the image cannot be coded: nothing goes out, the number is used up.
    EXPECT_TRUE(parse(*p).empty());
    EXPECT_NE(log.find("smaller than the image"), std::string::npos) << log;
    feed.push(depth, 79, ZV_FMT_Y16);
    // Frame 77 took number 1 and the short frame 78 used up 2, so frame 79 is number 3.
    EXPECT_EQ(RawFrameHeader::read(parse(*p).data()).frameNumber, 3u);
}

TEST_F(RawParserTest, JpegStreamDecodesToTheFrame) {
    auto p = make(cfgOf("ir", 320, 200, "y8", "mjpg"));
    const Bytes img = testimg::irDots(320, 200, 8);
    feed.push(img, 3, ZV_FMT_Y8);
    const Bytes out = parse(*p);
    ASSERT_GT(out.size(), 28u);
    // The JPEG start-of-image marker 0xFF 0xD8 must follow the header directly.
    EXPECT_EQ(out[26], 0xFF);
    EXPECT_EQ(out[27], 0xD8);
    const DecodedRawFrame f = decode(out, RawFrameDecoder::Payload::Jpeg);
    ASSERT_EQ(f.pixels.size(), img.size());
    int worst = 0;
    for (size_t i = 0; i < img.size(); ++i) worst = std::max(worst, std::abs(img[i] - f.pixels[i]));
    // JPEG is lossy, so pixels are compared within a tolerance of 24 levels instead of exactly.
    EXPECT_LE(worst, 24);
}

TEST_F(RawParserTest, JpegFailureSendsTheRawFrame) {
    // The library refuses a negative width; streaming goes on with the raw bytes.
    auto p = make(cfgOf("ir", -4, 4, "y8", "mjpg"));
    feed.push(Bytes(16, 7), 3, ZV_FMT_Y8);
    const Bytes out = parse(*p);
    // On compression failure the parser logs the compressor's line and sends the 16 raw bytes
    // behind a bare 26-byte header.
    EXPECT_EQ(log, "Turbojpeg compression failed\n");
    ASSERT_EQ(out.size(), 26u + 16u);
    EXPECT_EQ(Bytes(out.begin() + 26, out.end()), Bytes(16, 7));
}

TEST_F(RawParserTest, FramesOverTheDeliveryLimitAreDropped) {
    auto p = make(cfgOf("depth", 1, 1, "y16", "y16"));
    // With fits payload bytes, header plus payload equals kMaxDelivery exactly. One more byte
    // makes the second frame too large, and it is dropped with a "dropped" log.
    const size_t fits = RawParser::kMaxDelivery - 26;
    feed.push(Bytes(fits, 1), 1, ZV_FMT_Y16);
    feed.push(Bytes(fits + 1, 1), 2, ZV_FMT_Y16);
    EXPECT_EQ(parse(*p).size(), RawParser::kMaxDelivery);
    EXPECT_TRUE(parse(*p).empty());
    EXPECT_NE(log.find("dropped"), std::string::npos) << log;
    // A smaller sink buffer is respected as well.
    delivery.maxSize = 100;
    // 26 + 75 = 101 exceeds maxSize 100, so this frame is dropped although it is far below
    // kMaxDelivery.
    feed.push(Bytes(75, 1), 3, ZV_FMT_Y16);
    EXPECT_TRUE(parse(*p).empty());
}

TEST_F(RawParserTest, LeftIrRleStreamIsGoverned) {
    zv::Context context;
    auto device = context.queryDeviceList()->getDevice(0);
    device->setIntProperty(ZV_PROP_FRAME_RATE_INT, 30);
    testing::internal::CaptureStdout();
    // This parser gets a real device, so the frame-rate change it makes can be read back from that
    // device.
    RawParser p(feed.getter(), cfgOf("ir_l", 1280, 800, "y8", "rle"), nullptr,
                ParserEnvironment{[device] { return device; }, {}}, [this] { return now; });
    testing::internal::GetCapturedStdout();
    const Bytes rough = testimg::noise(1280 * 800, 9, 120, 128);  // barely compresses: ~1.15 MB per frame
    int frames = 0;
    // The loop stops as soon as the device leaves 30 fps, or after 20 frames.
    while (device->getIntProperty(ZV_PROP_FRAME_RATE_INT) == 30 && frames < 20) {
        feed.pushIr(rough, static_cast<uint64_t>(frames), 0);
        parse(p);
        ++frames;
    }
    EXPECT_EQ(device->getIntProperty(ZV_PROP_FRAME_RATE_INT), 10);
    EXPECT_EQ(frames, 14) << "13 frames pass 14,417,920 bytes; the 14th sees it";
}

}  // namespace

// Nothing is copied on the way out: raw payloads stay in the camera frame, encoded payloads in a
// pooled block that comes back once the delivery is let go.
TEST_F(RawParserTest, PayloadsAreReferencedNotCopied) {
    auto raw = make(cfgOf("depth", 64, 40, "y16", "y16"));
    feed.push(Bytes(64 * 40 * 2, 9), 1, ZV_FMT_Y16);
    const std::shared_ptr<zv::Frame> cameraFrame = feed.frames.front();
    parse(*raw);
    // Two blocks go out: the 26-byte header and the payload.
    ASSERT_EQ(delivery.delivery.blocks().size(), 2u);
    EXPECT_EQ(delivery.delivery.blocks()[0].size, 26u);
    EXPECT_EQ(delivery.delivery.blocks()[1].view, cameraFrame->data()) << "the camera's bytes, not a copy";
    // The payload block holds the camera frame as its owner, so the frame's bytes stay alive while
    // the delivery refers to them.
    EXPECT_EQ(delivery.delivery.blocks()[1].owner, std::static_pointer_cast<const void>(cameraFrame));

    struct Case {
        const char* stream;
        const char* format;
        const char* codec;
    };
    for (const Case c : {Case{"ir_l", "y8", "rle"}, Case{"ir", "y8", "mjpg"}}) {
        SCOPED_TRACE(c.codec);
        auto p = make(cfgOf(c.stream, 640, 400, c.format, c.codec));
        std::set<const uint8_t*> blocks;
        for (int i = 0; i < 6; ++i) {
            feed.pushIr(testimg::irDots(640, 400, 6), 10 + i, 0);
            ASSERT_FALSE(parse(*p).empty());
            const FrameDelivery::Block& payload = delivery.delivery.blocks().back();
            EXPECT_NE(payload.owner, nullptr);
            blocks.insert(payload.view);
            // Clearing drops the delivery's hold on the pooled block, so the next frame can reuse
            // it. All six frames must therefore see one address.
            delivery.delivery.clear();  // the stream has sent it
        }
        EXPECT_EQ(blocks.size(), 1u) << "one block, reused for every frame";
    }
}
