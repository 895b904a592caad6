// Which sessions the stream server offers per stream kind, format and product id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/SimTestEnv.h"
#include "common/RecordingSinks.h"
#include "camera/CameraDevice.h"
#include "encoding/ParserRegistry.h"
#include "rtsp/SensorUsers.h"
#include "rtsp/ZVRTSPClientManager.h"
#include "stream_service/StreamVariants.h"
#include "stream_service/ZVserver.h"

namespace {

// Flattens each variant to "format/codec", with a trailing "*" when its h264 flag is set, so a
// whole list compares with a table row as plain strings; for example format "y16", codec "ldc" and
// h264 false give "y16/ldc".
std::vector<std::string> names(const std::vector<StreamVariant>& variants) {
    std::vector<std::string> out;
    for (const StreamVariant& v : variants) {
        out.push_back(std::string(v.format) + "/" + v.codec + (v.h264 ? "*" : ""));
    }
    return out;
}

// One table row: the kind string, format and product id passed to streamVariantsFor, and the
// expected flattened names in order; an empty list means that format yields no variant for that
// kind.
struct VariantCase {
    const char* kind;
    ZVFormat format;
    int pid;
    std::vector<std::string> expected;
};

class StreamVariantsTest : public testing::TestWithParam<VariantCase> {};

TEST_P(StreamVariantsTest, FormatYieldsTheKindsVariants) {
    const VariantCase& c = GetParam();
    // The whole ordered vector is compared, so both which variants appear and their order are
    // checked.
    EXPECT_EQ(names(streamVariantsFor(c.kind, c.format, c.pid)), c.expected);
}

// Read down the rows: depth Y16 yields both "y16/y16" and "y16/ldc" for both product ids listed,
// ir and ir_l with Y8 also get an rle variant that ir_r on 0x06DA does not, and Y10 yields a
// variant for ir_l but none for ir.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamVariantsTest,
    testing::Values(VariantCase{"color", ZV_FMT_H264, 0x0C00, {"h264/h264*"}},
                    VariantCase{"color", ZV_FMT_MJPEG, 0x0C00, {"mjpg/mjpg"}},
                    VariantCase{"color", ZV_FMT_Y16, 0x0C00, {}},
                    VariantCase{"depth", ZV_FMT_Y8, 0x0C00, {"y8/y8"}},
                    VariantCase{"depth", ZV_FMT_Y14, 0x0C00, {"y14/y14"}},
                    VariantCase{"depth", ZV_FMT_RLE, 0x0C00, {"rle/rle"}},
                    VariantCase{"depth", ZV_FMT_MJPEG, 0x0C00, {}},
                    VariantCase{"depth", ZV_FMT_Y16, 0x0C00, {"y16/y16", "y16/ldc"}},
                    VariantCase{"depth", ZV_FMT_Y16, 0x06DA, {"y16/y16", "y16/ldc"}},
                    VariantCase{"ir", ZV_FMT_Y8, 0x0C00, {"y8/y8", "y8/rle", "y8/mjpg"}},
                    VariantCase{"ir_l", ZV_FMT_Y8, 0x06A8, {"y8/y8", "y8/rle", "y8/mjpg"}},
                    VariantCase{"ir_r", ZV_FMT_Y8, 0x06DA, {"y8/y8", "y8/mjpg"}},
                    VariantCase{"ir", ZV_FMT_Y10, 0x0C00, {}},
                    VariantCase{"ir_l", ZV_FMT_Y10, 0x0C00, {"y10/y10"}},
                    VariantCase{"ir_r", ZV_FMT_Y16, 0x06DA, {"y16/y16"}},
                    VariantCase{"ir", ZV_FMT_H264, 0x0C00, {}}));

// The stream server's session plan on the simulated camera models, built without any server.
class ZVserverPlanTest : public SimTestEnv {
protected:
    // Declared before services, which is built from it, so it is already constructed when services
    // is initialised.
    SensorUsers mSensorUsers;
    // Built once per fixture and handed to every server that urlsOf creates.
    const ZVserver::Services services{std::make_shared<ZVRTSPClientManager>(),
                                      {mSensorUsers, ParserRegistry::instance()}};
    // Selects the simulated model first so the camera built next sees it, then turns each session
    // plan of the server for kind into its URL, suffixed " h264" when the plan is flagged h264.
    // Stdout is captured across init and planning and then discarded, which keeps that output out
    // of the test log.
    std::vector<std::string> urlsOf(const std::string& model, const std::string& kind) {
        zv::sim::setModel(model);
        RecordingLedSink leds;
        RecordingUpgradeStatus upgradeStatus;
        CameraDevice camera(leds, upgradeStatus);
        testing::internal::CaptureStdout();
        camera.init();
        ZVserver server(camera, services);
        std::vector<std::string> urls;
        for (const ZVserver::SessionPlan& plan : server.sessionPlan(kind)) {
            urls.push_back(plan.cfg.url() + (plan.h264 ? " h264" : ""));
        }
        // The URLs are already copied into strings, so releasing the camera here does not affect
        // what is returned.
        camera.releaseAll();
        testing::internal::GetCapturedStdout();
        return urls;
    }

    // Exact whole-string match only; a URL that merely contains url does not count.
    static bool has(const std::vector<std::string>& urls, const std::string& url) {
        for (const std::string& u : urls) {
            if (u == url) return true;
        }
        return false;
    }
};

TEST_F(ZVserverPlanTest, FullCameraOffersIrRleAndH264Color) {
    // The assertions print the whole URL list on failure, so a missing entry shows what was
    // offered instead.
    const auto ir = urlsOf("default", "ir_l");
    EXPECT_TRUE(has(ir, "ir_l/640_400_30_rle")) << testing::PrintToString(ir);
    EXPECT_TRUE(has(ir, "ir_l/640_400_30_mjpg")) << testing::PrintToString(ir);
    const auto color = urlsOf("default", "color");
    EXPECT_TRUE(has(color, "color/1280_720_30_h264 h264")) << testing::PrintToString(color);
}

TEST_F(ZVserverPlanTest, DepthY16IsAlsoOfferedLosslesslyCodedAndNothingElseIs) {
    const auto depth = urlsOf("default", "depth");
    EXPECT_TRUE(has(depth, "depth/640_400_30_y16")) << testing::PrintToString(depth);
    EXPECT_TRUE(has(depth, "depth/640_400_30_ldc")) << testing::PrintToString(depth);
    for (const char* kind : {"ir", "ir_l", "ir_r", "color"}) {
        // Only the depth kind may offer an "_ldc" session; every other kind is scanned for it.
        for (const std::string& url : urlsOf("default", kind)) EXPECT_EQ(url.find("_ldc"), std::string::npos) << url;
    }
}

TEST_F(ZVserverPlanTest, VondelCameraOffersNoIrRle) {
    for (const char* kind : {"ir", "ir_l", "ir_r"}) {
        const auto urls = urlsOf("vondel", kind);
        // Requiring a non-empty plan keeps the "_rle" check below from passing on an empty list.
        EXPECT_FALSE(urls.empty()) << kind;
        for (const std::string& url : urls) {
            EXPECT_EQ(url.find("_rle"), std::string::npos) << url;
        }
    }
}

TEST_F(ZVserverPlanTest, MissingSensorOrCameraOffersNothing) {
    EXPECT_TRUE(urlsOf("nocolor", "color").empty());
    EXPECT_TRUE(urlsOf("none", "depth").empty());
    // A missing color sensor empties only the color plan; depth still offers sessions on the same
    // model.
    EXPECT_FALSE(urlsOf("nocolor", "depth").empty());
}

}  // namespace
