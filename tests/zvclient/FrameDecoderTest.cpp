// The client's frame decoder: what a packet's header and extension become, which payload a stream
// name chooses, packets that must be refused, and colour JPEG pictures.
#include "zvclient/FrameDecoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/RawFrameHeader.h"

using zvclient::FrameDecoder;
using zvclient::StreamFrame;
using zvclient::StreamPayload;

namespace {

using Bytes = std::vector<uint8_t>;

// A packet as the box sends it: header, the IR extension when lightType is given, payload.
Bytes packet(uint32_t width, uint32_t height, const Bytes& payload, int32_t lightType = -1) {
    // The default lightType of -1 builds a packet with no extension, and any value of zero or more
    // adds one. The frame number 41 and time stamp 123456789 are what the decode tests expect
    // back.
    RawFrameHeader header;
    header.frameNumber = 41;
    header.timeStamp = 123456789;
    header.width = width;
    header.height = height;
    // A zero extensionLength is what tells the decoder there is no extension, so the payload
    // starts right after the fixed header.
    header.extensionLength = lightType >= 0 ? RawFrameHeader::kExtensionSize : 0;
    // Only the header and the extension are sized here; the payload is appended afterwards, so the
    // header must be written before any payload bytes exist.
    Bytes out(RawFrameHeader::kSize + header.extensionLength);
    header.write(out.data());
    if (lightType >= 0) {
        RawFrameExtension extension;
        // The extension records the payload's length. The refused-packet test relies on the
        // decoder comparing this number with the bytes that actually follow.
        extension.payloadSize = static_cast<uint32_t>(payload.size());
        extension.lightType = lightType;
        extension.write(out.data() + RawFrameHeader::kSize);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// An RGB picture coded as JPEG, as a colour stream sends it.
Bytes colourJpeg(int width, int height) {
    Bytes rgb(size_t(width) * size_t(height) * 3);
    // Every byte at an index divisible by 3 is 200 and the others are 30, so each pixel is R=200,
    // G=30, B=30, which the colour test checks at rgb[0] and rgb[1].
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i % 3 == 0 ? 200 : 30);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 lets TurboJPEG take width*3 as the row size. Full-resolution chroma (4:4:4) at
    // quality 95 keeps the colours close enough for the test's tolerance of 4.
    const int rc = tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0);
    // If compression fails, the helper returns an empty vector, and the colour test stops at its
    // ASSERT_FALSE(jpeg.empty()).
    Bytes out = rc == 0 ? Bytes(jpeg, jpeg + size) : Bytes{};
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

TEST(FrameDecoder, RawPacketKeepsHeaderAndPixels) {
    const Bytes pixels{1, 2, 3, 4, 5, 6, 7, 8};
    FrameDecoder decoder(StreamPayload::Raw);
    StreamFrame frame;
    // In Raw mode the payload bytes come back unchanged as frame.pixels, next to the header fields
    // the packet helper wrote.
    ASSERT_TRUE(decoder.decode(packet(2, 2, pixels), frame));
    EXPECT_EQ(frame.frameNumber, 41u);
    EXPECT_EQ(frame.timeStamp, 123456789u);
    EXPECT_EQ(frame.width, 2u);
    EXPECT_EQ(frame.height, 2u);
    EXPECT_FALSE(frame.hasExtension);
    EXPECT_EQ(frame.lightType, -1);
    EXPECT_EQ(frame.pixels, pixels);
}

TEST(FrameDecoder, InfraredExtensionNamesTheLightType) {
    const Bytes pixels(16, 9);
    FrameDecoder decoder(StreamPayload::Raw);
    StreamFrame frame;
    // A light type of 2 with 16 payload bytes should appear as hasExtension, lightType 2 and
    // extensionPayloadSize 16.
    ASSERT_TRUE(decoder.decode(packet(4, 4, pixels, 2), frame));
    EXPECT_TRUE(frame.hasExtension);
    EXPECT_EQ(frame.lightType, 2);
    EXPECT_EQ(frame.extensionPayloadSize, 16u);
    EXPECT_EQ(frame.pixels, pixels);
}

TEST(FrameDecoder, RefusedPacketLeavesTheFrameAsItWas) {
    Bytes lying = packet(4, 4, Bytes(16, 9), 2);
    // After pop_back, 15 payload bytes follow an extension that declares 16, so the decoder must
    // refuse the packet.
    lying.pop_back();  // the extension's payload size no longer matches
    // The three refused inputs are an empty packet, a packet one byte shorter than the fixed
    // header, and the packet with a wrong length.
    const std::vector<Bytes> cases{{}, Bytes(RawFrameHeader::kSize - 1, 0), lying};
    for (size_t i = 0; i < cases.size(); ++i) {
        FrameDecoder decoder(StreamPayload::Raw);
        StreamFrame frame;
        // Marking the frame first shows that a refusal writes none of its fields.
        frame.frameNumber = 7;
        frame.pixels = {1};
        EXPECT_FALSE(decoder.decode(cases[i], frame)) << i;
        EXPECT_EQ(frame.frameNumber, 7u) << i;
        EXPECT_EQ(frame.pixels, Bytes{1}) << i;
    }
}

TEST(FrameDecoder, GreyJpegIsDecodedAndGarbageIsNot) {
    const Bytes grey(64 * 16, 77);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A 64x16 grey picture of value 77 at quality 100 should decode to 64*16 = 1024 one-byte
    // pixels within 2 of 77.
    ASSERT_EQ(tjCompress2(handle, grey.data(), 64, 0, 16, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 100, 0), 0);
    const Bytes coded(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    FrameDecoder decoder(StreamPayload::Jpeg);
    StreamFrame frame;
    ASSERT_TRUE(decoder.decode(packet(64, 16, coded), frame));
    ASSERT_EQ(frame.pixels.size(), grey.size());
    EXPECT_NEAR(frame.pixels[100], 77, 2);
    // Forty bytes of 0x55 are not a JPEG stream, so Jpeg mode refuses them.
    EXPECT_FALSE(decoder.decode(packet(64, 16, Bytes(40, 0x55)), frame));
}

TEST(FrameDecoder, PayloadFollowsTheStreamName) {
    const struct {
        const char* name;
        StreamPayload payload;
    } cases[] = {
        {"ir/640_400_30_rle", StreamPayload::Rle},     {"ir_l/640_400_30_mjpg", StreamPayload::Jpeg},
        {"ir_r/640_400_30_y8", StreamPayload::Raw},    {"depth/640_400_30_rle", StreamPayload::Raw},
        {"depth/640_400_30_ldc", StreamPayload::Ldc},  {"color/1280_800_30_mjpg", StreamPayload::Raw},
        {"color/1280_800_30_h264", StreamPayload::H264}, {"depth/640_400_30_y16", StreamPayload::Raw},
        {"nonsense", StreamPayload::Raw},
    };
    // The codec part alone does not choose the payload. "rle" gives Rle for ir but Raw for depth,
    // "mjpg" gives Jpeg for ir_l but Raw for color, and a name with no slash falls back to Raw.
    for (const auto& c : cases) EXPECT_EQ(FrameDecoder::payloadFor(c.name), c.payload) << c.name;
}

TEST(FrameDecoder, ColourJpegBecomesRgb) {
    const Bytes jpeg = colourJpeg(32, 8);
    ASSERT_FALSE(jpeg.empty());
    FrameDecoder decoder(StreamPayload::Raw);
    uint32_t width = 0, height = 0;
    Bytes rgb;
    ASSERT_TRUE(decoder.decodeColourJpeg(jpeg, width, height, rgb));
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(height, 8u);
    // An RGB result holds three bytes per pixel, so 32*8*3 = 768.
    ASSERT_EQ(rgb.size(), 32u * 8u * 3u);
    EXPECT_NEAR(rgb[0], 200, 4);
    EXPECT_NEAR(rgb[1], 30, 4);
    // The first 20 bytes cut the picture off, and an empty input follows.
    const Bytes truncated(jpeg.begin(), jpeg.begin() + 20);
    EXPECT_FALSE(decoder.decodeColourJpeg(truncated, width, height, rgb));
    EXPECT_FALSE(decoder.decodeColourJpeg({}, width, height, rgb));
    // The width of 32 is left from the successful decode above; neither refused call overwrote it.
    EXPECT_EQ(width, 32u) << "a refused picture changes nothing";
}

}  // namespace
