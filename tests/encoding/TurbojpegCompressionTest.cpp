// TurboJPEG wrapper: grey round trip, foreign sizes, failure messages and the fatal variants.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestImages.h"
#include "codec/TurbojpegCompression.h"

namespace {

class TurbojpegTest : public testing::Test {
protected:
    // tryInit creates both handles and returns 0 on success. TearDown releases them and checks
    // that the compressor handle was reset to null.
    void SetUp() override { ASSERT_EQ(codec.tryInit(compressor, decompressor), 0); }
    void TearDown() override {
        codec.release(compressor, decompressor);
        EXPECT_EQ(compressor, nullptr);
    }

    // Compresses at quality 98 with grey sampling and flags 0, so the library allocates buf. The
    // bytes are copied out and buf is freed with tjFree.
    std::vector<unsigned char> compressGrey(TurbojpegCompression& c, const std::vector<uint8_t>& img) {
        unsigned char* buf = nullptr;
        unsigned long size = 0;
        EXPECT_EQ(c.compress(compressor, img.data(), 98, &buf, &size, TJSAMP_GRAY, TJPF_GRAY, 0), 0);
        std::vector<unsigned char> jpeg(buf, buf + size);
        tjFree(buf);
        return jpeg;
    }

    // The third constructor argument scales the decoded size that decompress reports, as the
    // decoded-size test shows with 3.
    TurbojpegCompression codec{64, 48, 1};
    void* compressor = nullptr;
    void* decompressor = nullptr;
};

TEST_F(TurbojpegTest, GreyRoundTripAtQuality98) {
    const auto img = testimg::irDots(64, 48, 5);
    const auto jpeg = compressGrey(codec, img);
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    std::vector<uint8_t> back(img.size());
    // decompress returns the decoded byte count: 64*48*1 = 3072.
    EXPECT_EQ(codec.decompress(decompressor, jpeg.data(), jpeg.size(), back.data(), TJPF_GRAY, 0), 64 * 48);
    int worst = 0;
    for (size_t i = 0; i < img.size(); ++i) worst = std::max(worst, std::abs(img[i] - back[i]));
    EXPECT_LE(worst, 24);  // quality 98 keeps every pixel close, even at the dots' edges
    int decoded = 0;
    // mdecompress returns the same count and also writes it into decoded.
    EXPECT_EQ(codec.mdecompress(decompressor, jpeg.data(), jpeg.size(), back.data(), TJPF_GRAY, 0, decoded), 64 * 48);
    EXPECT_EQ(decoded, 64 * 48);
}

// Grey frames take the library's plane path: its bytes must be those of its pixel path, for
// sizes on and off the 8x8 block grid, with a caller's buffer and with one the library allocates.
TEST_F(TurbojpegTest, GreyBytesEqualThoseOfTheLibrarysPixelPath) {
    struct Size {
        int width;
        int height;
    };
    // The sizes mix multiples of 8 with odd ones such as 641x401, 9x17 and 1x1 to exercise partial
    // blocks.
    for (const Size s : {Size{640, 400}, Size{1280, 800}, Size{641, 401}, Size{100, 7}, Size{7, 100}, Size{1, 1},
                         Size{9, 17}}) {
        const auto img = testimg::irDots(s.width, s.height, 7);
        unsigned char* expected = nullptr;
        unsigned long expectedSize = 0;
        // The reference comes from the library's own pixel entry point; pitch 0 means rows are
        // width bytes apart.
        ASSERT_EQ(tjCompress2(compressor, img.data(), s.width, 0, s.height, TJPF_GRAY, &expected, &expectedSize,
                              TJSAMP_GRAY, 98, 0), 0);
        TurbojpegCompression sized(s.width, s.height, 1);
        const auto allocated = compressGrey(sized, img);
        std::vector<unsigned char> own(tjBufSize(s.width, s.height, TJSAMP_GRAY));
        unsigned char* buf = own.data();
        unsigned long size = own.size();
        // TJFLAG_NOREALLOC makes the library write into the caller's tjBufSize buffer, so buf must
        // stay own.data() and size becomes the actual JPEG length.
        EXPECT_EQ(sized.compress(compressor, img.data(), 98, &buf, &size, TJSAMP_GRAY, TJPF_GRAY, TJFLAG_NOREALLOC), 0);
        EXPECT_EQ(buf, own.data());
        const std::vector<unsigned char> want(expected, expected + expectedSize);
        tjFree(expected);
        EXPECT_EQ(allocated, want) << s.width << "x" << s.height;
        EXPECT_EQ(std::vector<unsigned char>(own.begin(), own.begin() + static_cast<long>(size)), want)
            << s.width << "x" << s.height;
    }
}

TEST_F(TurbojpegTest, DecodedSizeFollowsTheJpegAndPixelSize) {
    TurbojpegCompression big(640, 480, 1);
    const auto jpeg = compressGrey(big, testimg::gradient(640 * 480, 700));
    TurbojpegCompression other(32, 32, 3);
    std::vector<uint8_t> out(640 * 480);
    // The count comes from the JPEG header (640x480) times other's factor 3, giving 921,600;
    // other's own 32x32 size plays no part.
    EXPECT_EQ(other.decompress(decompressor, jpeg.data(), jpeg.size(), out.data(), TJPF_GRAY, 0), 640 * 480 * 3);
}

TEST_F(TurbojpegTest, NotAJpegFailsWithoutTouchingTheDestination) {
    const std::vector<unsigned char> junk(100, 0x42);
    std::vector<uint8_t> out(64 * 48, 0x11);
    testing::internal::CaptureStdout();
    // Bytes that are not a JPEG give -1 and the header-failure line, and the destination keeps
    // every 0x11.
    EXPECT_EQ(codec.decompress(decompressor, junk.data(), junk.size(), out.data(), TJPF_GRAY, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Turbojpeg parse header failed\n");
    EXPECT_EQ(out, std::vector<uint8_t>(64 * 48, 0x11));
}

TEST_F(TurbojpegTest, FailedCompressionReturnsMinusOne) {
    const auto img = testimg::flat(64 * 48, 9);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    testing::internal::CaptureStdout();
    // A decompression handle cannot compress: the library call fails.
    EXPECT_EQ(codec.compress(decompressor, img.data(), 98, &buf, &size, TJSAMP_GRAY, TJPF_GRAY, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Turbojpeg compression failed\n");
    tjFree(buf);
}

TEST_F(TurbojpegTest, FatalVariantsEndTheProcess) {
#if ZV_TESTS_EMULATED
    GTEST_FLAG_SET(death_test_style, "fast");  // a user-mode emulator cannot re-execute the binary
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    const auto img = testimg::flat(64 * 48, 9);
    // The m-variants end the process with exit code 255 instead of returning -1. The empty pattern
    // accepts any stderr output.
    EXPECT_EXIT(
        {
            unsigned char* buf = nullptr;
            unsigned long size = 0;
            codec.mcompress(decompressor, img.data(), 98, &buf, &size, TJSAMP_GRAY, TJPF_GRAY, 0);
        },
        testing::ExitedWithCode(255), "");
    const std::vector<unsigned char> junk(10, 0);
    std::vector<uint8_t> out(64 * 48);
    int decoded = 0;
    // Ten zero bytes are not a JPEG, so the decompress variant ends the process the same way.
    EXPECT_EXIT(codec.mdecompress(decompressor, junk.data(), junk.size(), out.data(), TJPF_GRAY, 0, decoded),
                testing::ExitedWithCode(255), "");
}

TEST(TurbojpegVersion, PrintsItsLine) {
    TurbojpegCompression c(1, 1, 1);
    testing::internal::CaptureStdout();
    // get_version prints the wrapper's version line to stdout and returns nothing that is checked.
    c.get_version();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Turbojpeg wrapper version is v0.0.1\n");
}

}  // namespace
