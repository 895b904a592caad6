// Payload types and payload format names announced for each stream variant.
#include "camera_source/ZVMediaSubsession.h"

#include <gtest/gtest.h>

namespace {

// One row: the stream kind, format and codec given to SensorCfg, and the payload type and format
// name expected back.
struct NameCase {
    const char* kind;
    const char* format;
    const char* codec;
    int pt;
    const char* name;
};

}  // namespace

TEST(ZVMediaSubsession, PayloadTypeAndFormatNameByTestOrder) {
    // The rows show that the payload type follows the kind (ir 97, color 98, depth 99, ir_l 102,
    // ir_r 103). The name is chosen from the codec before the format, and h264 gives an empty
    // name.
    const NameCase cases[] = {
        {"ir", "y8", "mjpg", 97, "ZV_FMT_MJPEG"},    {"color", "mjpg", "mjpg", 98, "ZV_FMT_MJPEG"},
        {"depth", "y16", "y16", 99, "ZV_FMT_Y16"},   {"depth", "y14", "y14", 99, "ZV_FMT_Y14"},
        {"ir_l", "y10", "y10", 102, "ZV_FMT_Y10"},   {"ir_r", "y8", "y8", 103, "ZV_FMT_Y8"},
        {"ir_l", "y8", "rle", 102, "ZV_FMT_RLE"},    {"depth", "rle", "rle", 99, "ZV_FMT_RLE"},
        {"depth", "y14", "y16", 99, "ZV_FMT_Y16"},  // the codec test comes before the y14 format test
        {"ir", "h264", "h264", 97, ""},
    };
    for (const NameCase& c : cases) {
        SensorCfg cfg;
        cfg.setStream(c.kind).setWidth(640).setHeight(400).setFps(30).setFormat(c.format).setCodec(c.codec);
        ZVMediaSubsession sub(cfg, {});
        EXPECT_EQ(sub.payloadType(), c.pt) << c.kind;
        EXPECT_EQ(sub.payloadFormatName(), c.name) << c.kind << " " << c.format << " " << c.codec;
        // The expected fmtp carries width 1024, height 1024 and 15 fps whatever the configuration
        // sets; only the leading payload type varies.
        EXPECT_EQ(sub.fmtpValue(), std::to_string(c.pt) + ";width=1024;height=1024;fps=15;");
        // The stream name joins kind, width, height, fps and the codec, not the format, e.g.
        // "depth/640_400_30_y16" for the y14/y16 row.
        EXPECT_EQ(sub.streamName(), std::string(c.kind) + "/640_400_30_" + c.codec);
    }
}
