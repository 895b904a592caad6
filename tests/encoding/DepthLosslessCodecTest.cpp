// Lossless depth coder: exact bytes of a small frame, round trips, raw fallback, hostile payloads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "RealisticDepth.h"
#include "encoding/DepthLosslessCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Model = DepthLosslessCodec::Model;

Bytes y16(const std::vector<uint16_t>& px) {
    Bytes out;
    for (uint16_t v : px) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

Bytes encode(const DepthLosslessCodec& c, const Bytes& frame) {
    Bytes out(c.maxEncodedSize());  // exact bound: ASan catches a write past it
    out.resize(c.encode(frame.data(), out.data(), out.size()));
    return out;
}

// Decodes from a buffer of exactly the payload's size, so ASan catches any read past it.
bool decode(const DepthLosslessCodec& c, const Bytes& payload, Bytes& frame) {
    const Bytes exact(payload);
    frame.assign(static_cast<size_t>(c.width()) * c.height() * 2, 0xEE);
    return c.decode(exact.data(), exact.size(), frame.data());
}

TEST(DepthLosslessCodec, SmallFrameHasTheDocumentedBytes) {
    // 3 x 2: 0 1000 1001 / 0 0 1002. One zero, two valid, two zeros, one valid.
    const DepthLosslessCodec c(3, 2);
    const Bytes payload = encode(c, y16({0, 1000, 1001, 0, 0, 1002}));
    // Bits, first written first:
    //   zero run 1:      exp-Golomb of 1: one zero, a one, then the low bit of 1 + 1 -> 0 1 0
    //   valid run 2:     count-1 = 1 -> 0 1 0
    //   1000: prediction 0 (nothing valid yet), residual 1000 -> zigzag 2000, k = 1 (state 32):
    //         q = 1000 >= 20 -> escape: 20 zeros, then 2000 in 16 bits
    //   1001: prediction 1000 (left), zigzag 2; state 32 + 1023 - 2 = 1053 -> k = bit_width(32) = 6:
    //         q = 0 -> 1, then 000010 (2 in 6 bits, least significant first)
    //   zero run 2:      count+1 = 3 -> 0 1 1
    //   valid run 1:     count-1 = 0 -> 1
    //   1002: up is 1001 (left invalid) -> prediction 1001, zigzag 2; state 1053 + 2 - 65 = 990
    //         -> k = bit_width(30) = 5: 1, then 01000
    const std::string bits = std::string("010") + "010" + std::string(20, '0') + "0000101111100000" + "1" +
                             "010000" + "011" + "1" + "1" + "01000";
    Bytes expected = {'L', 'D', 'C', 1};
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t b = 0; b < 8 && i + b < bits.size(); ++b) byte |= static_cast<uint8_t>((bits[i + b] - '0') << b);
        expected.push_back(byte);
    }
    EXPECT_EQ(payload, expected);
    Bytes back;
    ASSERT_TRUE(decode(c, payload, back));
    EXPECT_EQ(back, y16({0, 1000, 1001, 0, 0, 1002}));
}

struct RoundTrip {
    const char* name;
    uint32_t width;
    uint32_t height;
    std::vector<uint16_t> pixels;
};

std::vector<uint16_t> pattern(uint32_t n, uint32_t seed, int kind) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> px(n);
    for (uint32_t i = 0; i < n; ++i) {
        switch (kind) {
            case 0: px[i] = 0; break;
            case 1: px[i] = 1234; break;
            case 2: px[i] = static_cast<uint16_t>(rng()); break;                       // no structure at all
            case 3: px[i] = (i % 2) ? 65535 : 1; break;                                 // residuals wrap
            case 4: px[i] = (rng() % 4 == 0) ? 0 : static_cast<uint16_t>(800 + rng() % 9);  // holes and noise
                break;
            default: px[i] = static_cast<uint16_t>(500 + (i % 97) * 3 + rng() % 3); break;
        }
    }
    return px;
}

class DepthRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(DepthRoundTrip, DecodesToTheSameBytesInEveryModel) {
    const RoundTrip& t = GetParam();
    const Bytes frame = y16(t.pixels);
    for (Model m : {Model::Stream, Model::MeanOfTwo, Model::Left, Model::DepthContexts}) {
        const DepthLosslessCodec c(t.width, t.height, m);
        const Bytes payload = encode(c, frame);
        ASSERT_GE(payload.size(), DepthLosslessCodec::kPreamble);
        EXPECT_LE(payload.size(), frame.size() + DepthLosslessCodec::kPreamble);
        Bytes back;
        ASSERT_TRUE(decode(c, payload, back)) << static_cast<int>(m);
        EXPECT_EQ(back, frame) << static_cast<int>(m);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DepthRoundTrip,
    testing::Values(RoundTrip{"one_zero_pixel", 1, 1, {0}}, RoundTrip{"one_valid_pixel", 1, 1, {65535}},
                    RoundTrip{"all_invalid", 64, 40, pattern(64 * 40, 1, 0)},
                    RoundTrip{"constant", 64, 40, pattern(64 * 40, 1, 1)},
                    RoundTrip{"white_noise", 64, 40, pattern(64 * 40, 2, 2)},
                    RoundTrip{"wrapping_residuals", 17, 3, pattern(51, 3, 3)},
                    RoundTrip{"holes_and_noise", 33, 21, pattern(33 * 21, 4, 4)},
                    RoundTrip{"one_column", 1, 300, pattern(300, 5, 4)},
                    RoundTrip{"one_row", 300, 1, pattern(300, 6, 5)},
                    RoundTrip{"ramp", 640, 400, pattern(640 * 400, 7, 5)}),
    [](const testing::TestParamInfo<RoundTrip>& p) { return std::string(p.param.name); });

TEST(DepthLosslessCodec, FramesWithoutStructureGoOutRaw) {
    const DepthLosslessCodec c(64, 40);
    const Bytes frame = y16(pattern(64 * 40, 2, 2));
    const Bytes payload = encode(c, frame);
    ASSERT_EQ(payload.size(), frame.size() + 4);
    EXPECT_EQ(payload[3], 0);
    EXPECT_EQ(Bytes(payload.begin() + 4, payload.end()), frame);
}

TEST(DepthLosslessCodec, EncoderRefusesASmallBuffer) {
    const DepthLosslessCodec c(8, 8);
    const Bytes frame = y16(pattern(64, 1, 1));
    Bytes out(c.maxEncodedSize() - 1);
    EXPECT_EQ(c.encode(frame.data(), out.data(), out.size()), 0u);
}

TEST(DepthLosslessCodec, DamagedPayloadsAreRefused) {
    const DepthLosslessCodec c(33, 21);
    const Bytes frame = y16(pattern(33 * 21, 4, 4));
    const Bytes payload = encode(c, frame);
    ASSERT_EQ(payload[3], 1);
    Bytes back;
    for (size_t n = 0; n < payload.size(); ++n) {
        EXPECT_FALSE(decode(c, Bytes(payload.begin(), payload.begin() + static_cast<long>(n)), back)) << n;
    }
    Bytes longer = payload;
    longer.push_back(0);
    EXPECT_FALSE(decode(c, longer, back)) << "a trailing byte";
    for (const auto& [at, value] : std::vector<std::pair<size_t, uint8_t>>{{0, 'X'}, {3, 2}, {3, 0}}) {
        Bytes bad = payload;
        bad[at] = value;
        EXPECT_FALSE(decode(c, bad, back)) << at;
    }
    // A zero run longer than the frame: 24 zeros, a one, 24 bits of ones.
    Bytes runaway = {'L', 'D', 'C', 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(decode(c, runaway, back));
    // A raw payload one byte short.
    Bytes raw = {'L', 'D', 'C', 0};
    raw.resize(4 + frame.size() - 1);
    EXPECT_FALSE(decode(c, raw, back));
}

TEST(DepthLosslessCodec, FlippedBitsNeverBreakTheDecoder) {
    const DepthLosslessCodec c(64, 40);
    const Bytes payload = encode(c, y16(pattern(64 * 40, 9, 4)));
    Bytes back;
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        Bytes bad = payload;
        bad[4 + rng() % (bad.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        decode(c, bad, back);  // either refused or some frame; ASan and UBSan watch the accesses
        EXPECT_EQ(back.size(), 64u * 40u * 2u);
    }
}

void roundTripAll(const std::vector<realdepth::Frame>& frames) {
    const DepthLosslessCodec c(realdepth::kWidth, realdepth::kHeight);
    for (size_t i = 0; i < frames.size(); ++i) {
        const Bytes payload = encode(c, frames[i]);
        EXPECT_EQ(payload[3], 1) << "frame " << i << " is coded, not stored";
        Bytes back;
        ASSERT_TRUE(decode(c, payload, back)) << i;
        EXPECT_EQ(back, frames[i]) << i;
    }
}

TEST(DepthLosslessCodec, SimulatedSensorFramesRoundTrip) { roundTripAll(realdepth::simulatedSensorFrames()); }

TEST(DepthLosslessCodec, AloeFramesRoundTrip) {
    const std::vector<realdepth::Frame> frames = realdepth::aloeFrames(2);
    if (frames.empty()) GTEST_SKIP() << realdepth::kAloePath << " absent (Debian package opencv-doc)";
    roundTripAll(frames);
}

}  // namespace
