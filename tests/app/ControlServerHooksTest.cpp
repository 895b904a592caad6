// The box's hooks reach the camera manager and the LEDs they were given.
#include <gtest/gtest.h>

#include "common/RecordingSinks.h"
#include "camera/CameraDevice.h"
#include "app/ControlServerHooks.h"

// The camera is never opened, so device() is null and cameraReady() false; the property hook only
// forwards its arguments to the given callback, which records that it ran.
TEST(ControlServerHooksTest, HooksReadAndWriteTheCameraManagerAndTheLeds) {
    RecordingLedSink leds;
    RecordingUpgradeStatus upgrade;
    CameraDevice camera(leds, upgrade);
    bool called = false;
    control::ControlDispatcher::Hooks hooks = ControlServerHooks::forBox(
        camera, leds, [&called](ZVPropertyID, ZVPropertyDataType, bool, void*, uint32_t*, uint32_t, bool&) {
            called = true;
        });
    EXPECT_EQ(hooks.device(), nullptr);
    EXPECT_FALSE(hooks.cameraReady());
    // Link states are read back as written, previous first, and the LED state reaches the sink as
    // code 2.
    hooks.setLinkStates(0, 1);
    EXPECT_EQ(hooks.linkStates(), (std::pair<int32_t, int32_t>{0, 1}));
    hooks.setLedState(LedState::SecondSteady);
    EXPECT_EQ(leds.states(), std::vector<int>{2});
    uint32_t length = 0;
    bool ok = true;
    hooks.property(ZV_PROP_WIFI_RESTART_STREAM_SERVER, ZV_PROPERTY_TYPE_INT, true, nullptr, &length, 0, ok);
    EXPECT_TRUE(called);
    EXPECT_EQ(hooks.boxMac().size(), 6u);  // zeros on a host without "ra0"
}
