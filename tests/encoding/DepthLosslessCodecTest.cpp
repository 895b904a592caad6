// Lossless depth coder: exact bytes of a small frame, round trips, raw fallback, hostile payloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "RealisticDepth.h"
#include "codec/CanonicalHuffman.h"
#include "codec/DepthLosslessCodec.h"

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

Bytes encode(DepthLosslessCodec& c, const Bytes& frame) {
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

// Bits least significant first into bytes, as the stream packs them.
class BitString {
public:
    // value's `count` low bits, lowest first.
    BitString& put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) mBits.push_back(((value >> i) & 1u) != 0);
        return *this;
    }
    BitString& bits(const std::string& text) {
        for (char c : text) mBits.push_back(c == '1');
        return *this;
    }
    Bytes bytes() const {
        Bytes out((mBits.size() + 7) / 8, 0);
        for (size_t i = 0; i < mBits.size(); ++i) out[i / 8] |= static_cast<uint8_t>(mBits[i] ? 1u << (i % 8) : 0u);
        return out;
    }

private:
    std::vector<bool> mBits;
};

// The 3 x 2 frame 0 1000 1001 / 0 0 1002 written by hand from the format's description.
Bytes handMadePayload() {
    BitString b;
    b.put(0b0001000010, 10);  // noise levels 1 and 6 carry codes
    for (int level : {1, 6}) {
        // Two one-bit codes each: level 1 codes symbols 2 and 47 (escape), level 6 symbols 0 and
        // 47; canonical order gives the smaller symbol "0" and the escape "1".
        const int small = level == 1 ? 2 : 0;
        for (int symbol = 0; symbol < 48; ++symbol) b.put(symbol == small || symbol == 47 ? 1 : 0, 4);
    }
    b.bits("010");             // a zero run of 1 (exp-Golomb: one 0, the 1, then the low bit of 2)
    b.bits("010");             // a valid run of 2 (count - 1 = 1)
    // 1000: nothing valid around it, so the prediction is 0; mapped residual 2000. The level
    // comes from the mean before the previous update, 32 at the start: bit_width(32 >> 5) = 1.
    // 2000 is past symbol 46: the escape, then 2000 in 16 bits. The mean becomes
    // 32 + 1023 - 2 = 1053.
    b.bits("1").put(2000, 16);
    // 1001: predicted from its left neighbour, 1000; mapped residual 2. Level still from 32: 1,
    // no raw bits, symbol 2 -> "0". The mean becomes 1053 + 2 - 65 = 990.
    b.bits("0");
    b.bits("011");             // a zero run of 2
    b.bits("1");               // a valid run of 1
    // 1002: left is invalid, up is 1001; mapped residual 2 at the level of 1053,
    // bit_width(32) = 6, which keeps 4 low bits raw: symbol 0 -> "0", then 2 in 4 bits.
    b.bits("0").put(2, 4);
    Bytes payload = {'L', 'D', 'C', 2};
    const Bytes body = b.bytes();
    payload.insert(payload.end(), body.begin(), body.end());
    return payload;
}

TEST(DepthLosslessCodec, HandMadePayloadOfTheDescribedFormatDecodes) {
    DepthLosslessCodec c(3, 2);
    Bytes back;
    ASSERT_TRUE(decode(c, handMadePayload(), back));
    EXPECT_EQ(back, y16({0, 1000, 1001, 0, 0, 1002}));
    // The encoder's code tables alone outweigh six pixels, so it sends them raw.
    const Bytes coded = encode(c, y16({0, 1000, 1001, 0, 0, 1002}));
    EXPECT_EQ(coded, (Bytes{'L', 'D', 'C', 0, 0, 0, 0xE8, 3, 0xE9, 3, 0, 0, 0, 0, 0xEA, 3}));
    ASSERT_TRUE(decode(c, coded, back));
    EXPECT_EQ(back, y16({0, 1000, 1001, 0, 0, 1002}));
}

TEST(DepthLosslessCodec, CodesFollowThePreviousFrameAndEveryPayloadDecodesAlone) {
    const std::vector<realdepth::Frame> frames = realdepth::simulatedSensorFrames();
    DepthLosslessCodec streaming(realdepth::kWidth, realdepth::kHeight);
    DepthLosslessCodec fresh(realdepth::kWidth, realdepth::kHeight);
    const Bytes first = encode(streaming, frames[0]);
    EXPECT_EQ(encode(fresh, frames[0]), first) << "the same frame codes the same from the same start";
    const Bytes again = encode(streaming, frames[0]);
    EXPECT_LT(again.size(), first.size()) << "codes built from the frame's own statistics are shorter";
    const Bytes next = encode(streaming, frames[1]);
    const DepthLosslessCodec decoder(realdepth::kWidth, realdepth::kHeight);
    Bytes back;
    ASSERT_TRUE(decode(decoder, next, back));
    EXPECT_EQ(back, frames[1]);
    ASSERT_TRUE(decode(decoder, again, back));
    EXPECT_EQ(back, frames[0]);
}

// Fibonacci counts make the deepest Huffman trees; the lengths must still fit the table and every
// symbol must decode back through it.
TEST(CanonicalHuffman, SkewedCountsStayWithinTheLengthLimitAndDecode) {
    struct Case {
        const char* name;
        std::vector<uint32_t> counts;
    };
    std::vector<uint32_t> fibonacci(48);
    fibonacci[0] = fibonacci[1] = 1;
    for (size_t i = 2; i < fibonacci.size(); ++i) fibonacci[i] = std::min(fibonacci[i - 1] + fibonacci[i - 2], 1u << 30);
    std::vector<uint32_t> lone(48, 0);
    lone[5] = 9;
    std::vector<uint32_t> flat(48, 3);
    for (const Case& c : {Case{"fibonacci", fibonacci}, Case{"lone", lone}, Case{"flat", flat}}) {
        SCOPED_TRACE(c.name);
        uint8_t lengths[48];
        CanonicalHuffman::lengthsFor(c.counts.data(), 48, lengths);
        uint16_t codes[48];
        ASSERT_TRUE(CanonicalHuffman::codesFor(lengths, 48, codes));
        std::vector<uint16_t> table(CanonicalHuffman::kTableSize);
        ASSERT_TRUE(CanonicalHuffman::decodeTable(lengths, 48, table.data()));
        for (int s = 0; s < 48; ++s) {
            EXPECT_EQ(lengths[s] == 0, c.counts[s] == 0) << s;
            EXPECT_LE(lengths[s], CanonicalHuffman::kMaxLength) << s;
            if (lengths[s] == 0) continue;
            // The code, followed by any bits, looks up to this symbol and its length.
            const uint16_t entry = table[codes[s] | (CanonicalHuffman::kTableSize - (1u << lengths[s]))];
            EXPECT_EQ(entry >> 4, s);
            EXPECT_EQ(entry & 0xF, lengths[s]);
        }
    }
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
    for (Model m : {Model::Stream, Model::Rice, Model::MeanOfTwo, Model::Left, Model::DepthContexts}) {
        DepthLosslessCodec c(t.width, t.height, m);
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
    DepthLosslessCodec c(64, 40);
    const Bytes frame = y16(pattern(64 * 40, 2, 2));
    const Bytes payload = encode(c, frame);
    ASSERT_EQ(payload.size(), frame.size() + 4);
    EXPECT_EQ(payload[3], 0);
    EXPECT_EQ(Bytes(payload.begin() + 4, payload.end()), frame);
}

TEST(DepthLosslessCodec, EncoderRefusesASmallBuffer) {
    DepthLosslessCodec c(8, 8);
    const Bytes frame = y16(pattern(64, 1, 1));
    Bytes out(c.maxEncodedSize() - 1);
    EXPECT_EQ(c.encode(frame.data(), out.data(), out.size()), 0u);
}

TEST(DepthLosslessCodec, DamagedPayloadsAreRefused) {
    DepthLosslessCodec c(33, 21);
    const Bytes frame = y16(pattern(33 * 21, 4, 4));
    const Bytes payload = encode(c, frame);
    ASSERT_EQ(payload[3], 2);
    Bytes back;
    for (size_t n = 0; n < payload.size(); ++n) {
        EXPECT_FALSE(decode(c, Bytes(payload.begin(), payload.begin() + static_cast<long>(n)), back)) << n;
    }
    Bytes longer = payload;
    longer.push_back(0);
    EXPECT_FALSE(decode(c, longer, back)) << "a trailing byte";
    for (const auto& [at, value] : std::vector<std::pair<size_t, uint8_t>>{{0, 'X'}, {3, 1}, {3, 3}, {3, 0}}) {
        Bytes bad = payload;
        bad[at] = value;
        EXPECT_FALSE(decode(c, bad, back)) << at;
    }
    // Over-subscribed code lengths: three one-bit codes at level 0.
    BitString lengths;
    lengths.put(1, 10);
    for (int symbol = 0; symbol < 48; ++symbol) lengths.put(symbol < 3 ? 1 : 0, 4);
    lengths.bits("1");
    Bytes oversubscribed = {'L', 'D', 'C', 2};
    for (uint8_t byte : lengths.bytes()) oversubscribed.push_back(byte);
    EXPECT_FALSE(decode(c, oversubscribed, back));
    // A level the mask leaves out: the hand-made frame without level 6.
    const DepthLosslessCodec small(3, 2);
    Bytes missing = handMadePayload();
    missing[4 + 0] &= static_cast<uint8_t>(~0x40);  // bit 6 of the mask
    EXPECT_FALSE(decode(small, missing, back));
    // A raw payload one byte short.
    Bytes raw = {'L', 'D', 'C', 0};
    raw.resize(4 + frame.size() - 1);
    EXPECT_FALSE(decode(c, raw, back));
}

TEST(DepthLosslessCodec, FlippedBitsNeverBreakTheDecoder) {
    DepthLosslessCodec c(64, 40);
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
    DepthLosslessCodec c(realdepth::kWidth, realdepth::kHeight);
    for (size_t i = 0; i < frames.size(); ++i) {
        const Bytes payload = encode(c, frames[i]);
        EXPECT_EQ(payload[3], 2) << "frame " << i << " is coded, not stored";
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
