// Parser registry: first creator wins, unknown names, and the start-up registrations.
#include <gtest/gtest.h>

#include "encoding/MegaH264Parser.h"
#include "encoding/ParserRegistration.h"
#include "encoding/ParserRegistry.h"
#include "encoding/RawParser.h"

namespace {

// Registering under a name no real format uses keeps this test's creator apart from the start-up
// registrations checked in the next test.
TEST(ParserRegistry, FirstCreatorWinsAndUnknownNamesAreReported) {
    ParserRegistry& r = ParserRegistry::instance();
    int made = 0;
    // creator(tag) yields a ParserCreator that stores its tag in made when invoked, so the test
    // can tell which of two creators registered under one name actually ran.
    auto creator = [&made](int tag) -> ParserCreator {
        return [&made, tag](FrameGetter g, const SensorCfg& c, void* s) -> std::shared_ptr<FrameParser> {
            made = tag;
            return std::make_shared<MegaH264Parser>(std::move(g), c, s);
        };
    };
    EXPECT_TRUE(r.add("test-first", creator(1)));
    // A second add under an existing name returns false and keeps the first creator, which made ==
    // 1 below confirms.
    EXPECT_FALSE(r.add("test-first", creator(2)));
    EXPECT_NE(r.create("test-first", nullptr, SensorCfg(), nullptr), nullptr);
    EXPECT_EQ(made, 1);

    testing::internal::CaptureStdout();
    // No creator in this test is added under "yuyv", so create returns null and prints exactly the
    // line compared next.
    EXPECT_EQ(r.create("yuyv", nullptr, SensorCfg(), nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't create yuyv\n");
}

TEST(ParserRegistry, StartUpRegistersEveryFormat) {
    registerFrameParsers(ParserRegistry::instance(), ParserEnvironment{});
    ParserRegistry& r = ParserRegistry::instance();
    SensorCfg cfg = SensorCfg().setStream("depth").setWidth(4).setHeight(2).setFps(30);
    auto h264 = r.create("h264", nullptr, cfg.setFormat("h264"), nullptr);
    EXPECT_NE(dynamic_cast<MegaH264Parser*>(h264.get()), nullptr);
    // Each of these formats must come back as a RawParser; streaming the name into the failure
    // message shows which one did not.
    for (const char* name : {"mjpg", "y16", "y14", "y10", "y8", "rle"}) {
        auto p = r.create(name, nullptr, cfg.setFormat(name), nullptr);
        EXPECT_NE(dynamic_cast<RawParser*>(p.get()), nullptr) << name;
    }
}

}  // namespace
