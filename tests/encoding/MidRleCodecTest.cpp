// Mid-value RLE codec: worked examples, edge cases, kernel agreement, round trips, checked decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestImages.h"
#include "codec/MidRleNeonCompression.h"

namespace {

using testimg::Bytes;
using Kernel = MidRleNeonCompression::Kernel;

// Only kernels built in and usable on this machine are returned, and the parameterised suite runs
// over exactly these.
std::vector<Kernel> availableKernels() {
    std::vector<Kernel> ks;
    for (Kernel k : {Kernel::Scalar, Kernel::Neon, Kernel::Sse2, Kernel::Avx2}) {
        if (MidRleNeonCompression::kernelAvailable(k)) ks.push_back(k);
    }
    return ks;
}

std::string kernelName(const testing::TestParamInfo<Kernel>& info) {
    switch (info.param) {
        case Kernel::Scalar: return "Scalar";
        case Kernel::Neon: return "Neon";
        case Kernel::Sse2: return "Sse2";
        case Kernel::Avx2: return "Avx2";
    }
    return "Unknown";
}

// Worst case: each 8-byte block stored as a 0x00 marker plus its 8 bytes, with the tail under 8
// bytes copied as it is; for 13 bytes, 9 + 5 = 14, the length of the third worked example.
size_t encodedBound(size_t n) { return 9 * (n / 8) + n % 8; }

// Encodes through both mcompressBuffer and compressBuffer and requires the same bytes and length
// from each, so every test checks both entry points at once.
Bytes encode(const Bytes& src, int width, int height, Kernel k, const testimg::Rules& r = {}) {
    MidRleNeonCompression c(width, height, 1);
    EXPECT_TRUE(c.useKernel(k));
    c.setThreshold(r.low, r.high);
    c.setDiffThreshold(r.dark, r.middle, r.bright);
    Bytes out(encodedBound(src.size()));  // exact worst case: ASan catches any write past it
    // Status starts at a nonzero value, so the check below shows that mcompressBuffer really sets
    // it to 0.
    int outLen = 0, status = 7;
    c.mcompressBuffer(src.data(), 0, out.data(), outLen, status);
    EXPECT_EQ(status, 0);
    Bytes viaPlain(encodedBound(src.size()));
    EXPECT_EQ(c.compressBuffer(src.data(), 0, viaPlain.data()), outLen);
    out.resize(static_cast<size_t>(outLen));
    viaPlain.resize(static_cast<size_t>(outLen));
    EXPECT_EQ(out, viaPlain);
    return out;
}

// outLen starts at -5 so a failed decode can be shown to leave it untouched; status starts at 7,
// so the caller only sees 0 or -1 when mdecompressBuffer sets it.
Bytes decodeChecked(const Bytes& stream, int width, int height, int& status) {
    MidRleNeonCompression c(width, height, 1);
    Bytes in(stream);  // exact size: any read past the stream is an ASan error
    Bytes out(static_cast<size_t>(width) * height);
    int outLen = -5;
    status = 7;
    c.mdecompressBuffer(in.data(), static_cast<int>(in.size()), out.data(), outLen, status);
    if (status == 0) {
        EXPECT_EQ(outLen, width * height);
    } else {
        EXPECT_EQ(outLen, -5) << "outLen must stay unchanged on failure";
    }
    return out;
}

// The unchecked decoder is passed 0 where the checked one takes the stream length; it must return
// width times height.
Bytes decodeTrusted(const Bytes& stream, int width, int height) {
    MidRleNeonCompression c(width, height, 1);
    Bytes out(static_cast<size_t>(width) * height);
    EXPECT_EQ(c.decompressBuffer(stream.data(), 0, out.data()), width * height);
    return out;
}

class RleKernelTest : public testing::TestWithParam<Kernel> {};

TEST_P(RleKernelTest, WorkedExamples) {
    struct Case {
        int width;
        Bytes in;
        Bytes out;
    };
    // 520 flat bytes, then four 00 FF pairs: the run covers 512 bytes, written as FF FF 02 (255 +
    // 255 + 2), and the last flat block goes out as literals because it ends at 0x32 just before a
    // block starting at 0x00.
    Bytes second(520, 0x32);
    for (int i = 0; i < 4; ++i) second.insert(second.end(), {0x00, 0xFF});
    // In the first case block 1 ends at 0x0C next to 0x50, and in the third the block ends at 0x07
    // next to the tail's 0x01, a step of 6 beyond the tolerance of 4 at that level; so each of
    // those blocks goes out as a 0x00 marker and literals.
    const std::vector<Case> cases = {
        {24,
         {0x0A, 0x0B, 0x0C, 0x0C, 0x0D, 0x0C, 0x0B, 0x0A, 0x0A, 0x0A, 0x0A, 0x0B, 0x0B, 0x0B, 0x0C, 0x0C,
          0x50, 0x90, 0x50, 0x90, 0x50, 0x90, 0x50, 0x90},
         {0x08, 0x0C, 0x00, 0x0A, 0x0A, 0x0A, 0x0B, 0x0B, 0x0B, 0x0C, 0x0C, 0x00, 0x50, 0x90, 0x50, 0x90, 0x50,
          0x90, 0x50, 0x90}},
        {528,
         second,
         {0xFF, 0xFF, 0x02, 0x32, 0x00, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x00, 0x00, 0xFF, 0x00,
          0xFF, 0x00, 0xFF, 0x00, 0xFF}},
        {13,
         {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05},
         {0x00, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(encode(c.in, c.width, 1, GetParam()), c.out);
        int status = 0;
        EXPECT_EQ(decodeChecked(c.out, c.width, 1, status), testimg::midValueImage(c.in, {}));
        EXPECT_EQ(status, 0);
    }
}

// A flat run of `length` bytes at 0x32 followed by a block that starts level with it (so the last
// run block passes its boundary) and fails inside.
Bytes runThenRoughBlock(size_t length) {
    Bytes in(length, 0x32);
    in.insert(in.end(), {0x32, 0x00, 0x32, 0x00, 0x32, 0x00, 0x32, 0x00});
    return in;
}

TEST_P(RleKernelTest, RunTokenLengths) {
    const Bytes rough = {0x00, 0x32, 0x00, 0x32, 0x00, 0x32, 0x00, 0x32, 0x00};
    struct Case {
        size_t length;
        Bytes token;
    };
    // Counts below 255 take one byte; longer ones add FF bytes until the rest is below 255, so
    // 2040 is eight FF and 00 (8 x 255 + 0), and 2048 ends in 08.
    const std::vector<Case> cases = {
        {8, {0x08, 0x32}},
        {248, {0xF8, 0x32}},
        {256, {0xFF, 0x01, 0x32}},
        {512, {0xFF, 0xFF, 0x02, 0x32}},
        {2040, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x32}},
        {2048, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes in = runThenRoughBlock(c.length);
        Bytes expected = c.token;
        expected.insert(expected.end(), rough.begin(), rough.end());
        const Bytes out = encode(in, static_cast<int>(in.size()), 1, GetParam());
        EXPECT_EQ(out, expected);
        int status = 0;
        EXPECT_EQ(decodeChecked(out, static_cast<int>(in.size()), 1, status), in);
        EXPECT_EQ(decodeTrusted(out, static_cast<int>(in.size()), 1), in);
    }
}

// Block 0 has level L and one neighbour difference d; block 1 is flat at L - d.
TEST_P(RleKernelTest, LevelBandsAndToleranceLimits) {
    struct Case {
        int level;
        int diff;
        bool smooth;
    };
    // With the default rules these cases show the tolerance: up to level 40 a step of 4 passes, 41
    // to 60 a step of 6, above 60 a step of 9.
    const std::vector<Case> cases = {
        {40, 4, true}, {40, 5, false}, {41, 6, true}, {41, 7, false}, {60, 6, true},
        {60, 7, false}, {61, 9, true}, {61, 10, false}, {0, 0, true},   {255, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " diff " << c.diff);
        const auto l = static_cast<uint8_t>(c.level);
        const auto low = static_cast<uint8_t>(c.level - c.diff);
        Bytes in = {l, l, l, l, l, l, l, low};
        in.insert(in.end(), 8, low);
        Bytes expected;
        // A smooth pair becomes one 16-byte run at block 0's level, although block 1 sits lower.
        if (c.smooth) {
            expected = {0x10, l};
        } else {
            expected = {0x00};
            expected.insert(expected.end(), in.begin(), in.begin() + 8);
            expected.insert(expected.end(), {0x08, low});
        }
        EXPECT_EQ(encode(in, 16, 1, GetParam()), expected);
    }
}

TEST_P(RleKernelTest, ToleranceUsesLowEightBits) {
    const Bytes smoothish = {10, 11, 10, 11, 10, 11, 10, 11};
    const Bytes literal = {0x00, 10, 11, 10, 11, 10, 11, 10, 11};
    // A tolerance of 256 keeps only its low eight bits, giving 0: alternating 10 and 11 fails, a
    // flat block still passes, and 257 acts as 1 and lets the block run.
    EXPECT_EQ(encode(smoothish, 8, 1, GetParam(), {40, 60, 256, 256, 256}), literal);  // 256 acts as 0
    EXPECT_EQ(encode(Bytes(8, 10), 8, 1, GetParam(), {40, 60, 256, 256, 256}), (Bytes{0x08, 10}));
    EXPECT_EQ(encode(smoothish, 8, 1, GetParam(), {40, 60, 257, 257, 257}), (Bytes{0x08, 11}));
    // 255 accepts every block: any noise is one run.
    const Bytes rough = testimg::noise(64, 3, 127, 128);
    // A 64-byte run is one count byte and one level byte.
    EXPECT_EQ(encode(rough, 64, 1, GetParam(), {40, 60, 255, 255, 255}).size(), 2u);
}

TEST_P(RleKernelTest, ShortImagesAreVerbatim) {
    for (size_t n = 1; n <= 7; ++n) {
        // Fewer than 8 bytes make no full block, so the encoded stream is the image itself and the
        // checked decoder copies it back.
        const Bytes in = testimg::noise(n, static_cast<uint32_t>(n), 100, 128);
        EXPECT_EQ(encode(in, static_cast<int>(n), 1, GetParam()), in);
        int status = 0;
        EXPECT_EQ(decodeChecked(in, static_cast<int>(n), 1, status), in);
        EXPECT_EQ(status, 0);
    }
}

TEST_P(RleKernelTest, RunReachingLastFullBlockThenTail) {
    for (size_t tail = 1; tail <= 7; ++tail) {
        Bytes in(64, 0x20);
        for (size_t i = 0; i < tail; ++i) in.push_back(static_cast<uint8_t>(0xA0 + i));
        // The last full block fails on its boundary with the first tail byte, so 56 bytes run.
        Bytes expected = {0x38, 0x20, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
        expected.insert(expected.end(), in.end() - static_cast<long>(tail), in.end());
        EXPECT_EQ(encode(in, static_cast<int>(in.size()), 1, GetParam()), expected);
        in.resize(64);
        // 0x21 is one step from 0x20, within tolerance, so the last full block joins the run and
        // all 64 bytes become 0x40 0x20.
        in.insert(in.end(), tail, 0x21);  // a tail that joins smoothly: the run covers all 64 bytes
        expected = {0x40, 0x20};
        expected.insert(expected.end(), tail, 0x21);
        EXPECT_EQ(encode(in, static_cast<int>(in.size()), 1, GetParam()), expected);
    }
}

TEST_P(RleKernelTest, DriftingRunKeepsFirstLevel) {
    Bytes in;
    for (int i = 0; i < 400; ++i) in.push_back(static_cast<uint8_t>(10 + i / 2));  // rises 0..1 per byte
    const Bytes out = encode(in, 400, 1, GetParam());
    EXPECT_EQ(out, (Bytes{0xFF, 0x91, 11}));  // 400 = 255 + 145; first block 10 10 11 11 12 12 13 13
    // Decoding fills all 400 bytes with the first block's level, so a drifting run comes back flat
    // rather than as the original bytes.
    EXPECT_EQ(decodeTrusted(out, 400, 1), Bytes(400, 11));
}

// Every kernel produces the scalar bytes, and both decoders give the rules' mid-value image.
TEST_P(RleKernelTest, AgreesWithScalarAndRoundTrips) {
    // Fixed seed: the random sizes and images are the same on every run.
    std::mt19937 rng(1234);
    struct Image {
        int width, height;
        Bytes pixels;
    };
    std::vector<Image> images = {
        {1280, 800, testimg::irDots(1280, 800, 1)},  {640, 400, testimg::irDots(640, 400, 2)},
        {333, 7, testimg::irDots(333, 7, 3)},        {1000, 1, testimg::gradient(1000, 3)},
        {517, 3, testimg::gradient(1551, 1)},        {4096, 1, testimg::noise(4096, 4, 3, 30)},
        {4099, 1, testimg::noise(4099, 5, 5, 50)},   {2048, 3, testimg::noise(6144, 6, 128, 128)},
        {1024, 1, testimg::flat(1024, 200)},         {1025, 1, testimg::flat(1025, 7)},
        {65, 1, testimg::noise(65, 8, 2, 250)},      {129, 1, testimg::gradient(129, 9)},
    };
    for (int i = 0; i < 40; ++i) {
        const int w = 1 + static_cast<int>(rng() % 700), h = 1 + static_cast<int>(rng() % 5);
        const size_t n = static_cast<size_t>(w) * h;
        images.push_back({w, h, i % 2 ? testimg::noise(n, rng(), 1 + i % 12, 20 + i * 5) : testimg::irDots(w, h, rng())});
    }
    // Besides the defaults, the rules include negative, inverted (low 60 above high 40) and
    // above-255 values; every kernel must still match the scalar bytes for each of them.
    const std::vector<testimg::Rules> rules = {
        {}, {10, 200, 2, 3, 20}, {-1, -1, 0, 0, 1}, {255, 255, 8, 8, 8}, {300, 400, 300, 256, 511}, {60, 40, 5, 9, 1},
    };
    for (const Image& img : images) {
        for (const testimg::Rules& r : rules) {
            SCOPED_TRACE(testing::Message() << img.width << "x" << img.height << " low " << r.low);
            const Bytes reference = encode(img.pixels, img.width, img.height, Kernel::Scalar, r);
            const Bytes out = encode(img.pixels, img.width, img.height, GetParam(), r);
            ASSERT_EQ(out, reference);
            const Bytes expected = testimg::midValueImage(img.pixels, r);
            int status = 0;
            ASSERT_EQ(decodeChecked(out, img.width, img.height, status), expected);
            ASSERT_EQ(status, 0);
            ASSERT_EQ(decodeTrusted(out, img.width, img.height), expected);
        }
    }
}

// Cases are named after their kernel by kernelName.
INSTANTIATE_TEST_SUITE_P(Kernels, RleKernelTest, testing::ValuesIn(availableKernels()), kernelName);

// Each architecture's vector form is built in and chosen by default, so the kernel cases above run
// it (an aarch64 build runs them on NEON) and the server encodes with it.
TEST(RleCodec, DefaultKernelIsTheArchitecturesVectorForm) {
    MidRleNeonCompression c(8, 1, 1);
#if defined(__aarch64__)
    EXPECT_TRUE(MidRleNeonCompression::kernelAvailable(Kernel::Neon));
    EXPECT_EQ(c.kernel(), Kernel::Neon);
#elif defined(__x86_64__)
    EXPECT_EQ(c.kernel(), MidRleNeonCompression::kernelAvailable(Kernel::Avx2) ? Kernel::Avx2 : Kernel::Sse2);
#else
    GTEST_SKIP() << "no vector form for this architecture";
#endif
}

TEST(RleCodec, EmptyOrNegativeSizeDoesNothing) {
    // A zero width, a negative width, and 65536 x 65536, whose pixel count exceeds the int range:
    // every entry point reports length 0 and status 0 and leaves the output unwritten.
    for (auto [w, h] : {std::pair{0, 10}, std::pair{-3, 4}, std::pair{65536, 65536}}) {
        MidRleNeonCompression c(w, h, 1);
        unsigned char in[4] = {1, 2, 3, 4};
        unsigned char out[4] = {9, 9, 9, 9};
        EXPECT_EQ(c.compressBuffer(in, 4, out), 0);
        int outLen = 5, status = 5;
        c.mcompressBuffer(in, 4, out, outLen, status);
        EXPECT_EQ(outLen, 0);
        EXPECT_EQ(status, 0);
        outLen = 5;
        status = 5;
        c.mdecompressBuffer(in, 4, out, outLen, status);
        EXPECT_EQ(outLen, 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out[0], 9);
    }
}

TEST(RleCodec, DecoderAcceptsAnyShortCount) {
    int status = 0;
    // Run counts need not be multiples of 8: 3 and 13 fill the 16 pixels.
    EXPECT_EQ(decodeChecked({0x03, 0xAA, 0x0D, 0xBB}, 16, 1, status), [] {
        Bytes b(3, 0xAA);
        b.insert(b.end(), 13, 0xBB);
        return b;
    }());
    EXPECT_EQ(status, 0);
    // Counts 254 (FE) and 255 (FF 00) around the short/long boundary.
    Bytes e = decodeChecked({0xFE, 0x11, 0xFF, 0x00, 0x22}, 509, 1, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::count(e.begin(), e.begin() + 254, 0x11), 254);
    EXPECT_EQ(std::count(e.begin() + 254, e.end(), 0x22), 255);
}

TEST(RleCodec, CheckedDecoderRefusesOversizedRunWithoutWriting) {
    int status = 0;
    // 0x18 is a count of 24, beyond the 16 pixels; the decoder returns -1 before writing anything,
    // so the output stays zero.
    const Bytes out = decodeChecked({0x18, 0x55}, 16, 1, status);  // 24 bytes into 16
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out, Bytes(16, 0));
    // The first run fits, but 8 + 256 exceeds the 64 pixels.
    decodeChecked({0x08, 0x55, 0xFF, 0x01, 0x66}, 64, 1, status);  // 8 + 256 into 64
    EXPECT_EQ(status, -1);
}

TEST(RleCodec, CheckedDecoderRefusesEveryTruncation) {
    const Bytes img = testimg::irDots(97, 13, 11);
    const Bytes stream = encode(img, 97, 13, Kernel::Scalar);
    // Every proper prefix, the empty one included, must fail with -1 and not read past its end.
    for (size_t cut = 0; cut < stream.size(); ++cut) {
        int status = 0;
        decodeChecked(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)), 97, 13, status);
        ASSERT_EQ(status, -1) << "prefix of " << cut << " bytes";
    }
}

TEST(RleCodec, CheckedDecoderOnRandomStreamsStaysInBounds) {
    std::mt19937 rng(99);
    int complete = 0;
    for (int i = 0; i < 3000; ++i) {
        const int w = 1 + static_cast<int>(rng() % 300);
        Bytes stream(rng() % 200);
        // A quarter of the bytes are FF and many others 0, so random streams often hit long counts
        // and literal markers.
        for (auto& b : stream) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng() % 3 == 0 ? 0 : rng());
        int status = 0;
        decodeChecked(stream, w, 1, status);  // sizes are checked inside; ASan checks the bounds
        ASSERT_TRUE(status == 0 || status == -1);
        complete += status == 0;
    }
    // At least one random stream must decode completely, so the success path is exercised as well
    // as refusal.
    EXPECT_GT(complete, 0);
}

TEST(RleCodec, VersionLine) {
    MidRleNeonCompression c(1, 1, 1);
    testing::internal::CaptureStdout();
    const int printed = c.getVersion();
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, "The version of MidRleNeon library is v0.0.3\n");
    // getVersion returns how many characters it printed.
    EXPECT_EQ(printed, static_cast<int>(text.size()));
}

TEST(RleCodec, RunSearchMovesCursorAndSetsTail) {
    MidRleNeonCompression c(20, 1, 1);
    Bytes in(16, 30);
    in.insert(in.end(), {31, 32, 33, 34});
    const unsigned char* cursor = in.data();
    const unsigned char* end = in.data() + in.size();
    // Sixteen bytes of 30 form the run; the cursor stops after them, midValue holds 30, and with
    // only 4 bytes left, fewer than a block, tailFlag is set.
    EXPECT_EQ(c._findMidValueNum(cursor, end), 16);
    EXPECT_EQ(cursor, in.data() + 16);
    EXPECT_EQ(c.midValue(), 30);
    EXPECT_TRUE(c.tailFlag());
    // At the tail no run can start: the count is 0 and the cursor does not move.
    EXPECT_EQ(c._findMidValueNum(cursor, end), 0);
    EXPECT_EQ(cursor, in.data() + 16);
}

}  // namespace
