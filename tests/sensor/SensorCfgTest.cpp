// Stream configuration record and name tables.
#include <gtest/gtest.h>

#include "common/FpsMeter.h"
#include "sensor/FrameRateLog.h"
#include "common/SensorCfg.h"
#include "common/SensorNames.h"

namespace {

// The codec follows the format only when setFormat is the later call. Here setCodec comes last and
// wins, and url() joins the stream, width, height, fps and codec as "stream/w_h_fps_codec". A
// default config has empty strings and zero numbers, which gives "/0_0_0_".
TEST(SensorCfgTest, SetFormatSetsTheCodecUnlessSetCodecFollows) {
    SensorCfg cfg;
    cfg.setStream("ir_l").setWidth(640).setHeight(400).setFps(30).setFormat("y8").setCodec("rle");
    EXPECT_EQ(cfg.getFormat(), "y8");
    EXPECT_EQ(cfg.getCodec(), "rle");
    EXPECT_EQ(cfg.url(), "ir_l/640_400_30_rle");
    // A setFormat after setCodec overwrites the codec with the new format name.
    cfg.setFormat("y16");
    EXPECT_EQ(cfg.getCodec(), "y16");
    EXPECT_EQ(SensorCfg().url(), "/0_0_0_");
}

// Each name maps to an int code, and a name missing from the table gives -1 (imu here, yuyv among
// the formats).
TEST(SensorCfgTest, NameTables) {
    const std::pair<const char*, int> kinds[] = {{"color", 2}, {"depth", 3}, {"ir", 1}, {"ir_l", 6}, {"ir_r", 7},
                                                 {"imu", -1}};
    for (const auto& [name, type] : kinds) {
        EXPECT_EQ(streamTypeOf(name), type) << name;
    }
    const std::pair<const char*, int> formats[] = {{"mjpg", 5}, {"h264", 6}, {"y16", 8}, {"y8", 9},
                                                   {"y10", 10}, {"rle", 21}, {"y14", 24}, {"yuyv", -1}};
    for (const auto& [name, value] : formats) {
        EXPECT_EQ(static_cast<int>(formatOf(name)), value) << name;
    }
    // sdkFormatName gives the enum's own name for Y14 but an empty string for H264, so not every
    // format has a name.
    EXPECT_EQ(sdkFormatName(ZV_FMT_Y14), "ZV_FMT_Y14");
    EXPECT_EQ(sdkFormatName(ZV_FMT_H264), "");
}

TEST(FpsMeterTest, SmoothsIntervalsWithFactorOneThirtieth) {
    FpsMeter meter;
    auto t = std::chrono::system_clock::now();
    // Timestamps are passed in, so the intervals are exact. Two equal 100 ms steps keep the
    // reading at exactly 10 fps.
    EXPECT_FLOAT_EQ(meter.update(t += std::chrono::milliseconds(100)), 10.0f);
    EXPECT_FLOAT_EQ(meter.update(t += std::chrono::milliseconds(100)), 10.0f);
    // mean = 100 * 29/30 + 40/30 = 98
    EXPECT_NEAR(meter.update(t += std::chrono::milliseconds(40)), 1000.0f / 98.0f, 1e-3);
    // count() is the number of update calls.
    EXPECT_EQ(meter.count(), 3);
}

// count() returns true on the calls that print. Calls repeat in cycles of 1802: a cycle starting
// at call 1 prints at its 1st, 301st and so on up to its 1801st call, which is seven prints. The
// next cycle then starts at 1803, and the one after at 3605.
TEST(FrameRateLogTest, PrintsEvery300FramesAndWrapsAfter1801) {
    FrameRateLog log("rgb sensor FPS");
    std::vector<int> printedAt;
    testing::internal::CaptureStdout();
    for (int frame = 1; frame <= 3700; ++frame) {
        if (log.count()) {
            printedAt.push_back(frame);
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<int> expected = {1, 301, 601, 901, 1201, 1501, 1801, 1803, 2103, 2403, 2703, 3003, 3303, 3603, 3605};
    EXPECT_EQ(printedAt, expected);
    // rfind with position 0 matches only at the start, so this checks that the captured output
    // begins with the label.
    EXPECT_EQ(out.rfind("rgb sensor FPS", 0), 0u);
}

}  // namespace
