// GPIO writes of the LEDs and the power line against a directory laid out like sysfs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardDir.h"
#include "board/GpioOpt.h"

namespace {

class SysfsGpioTest : public BoardDir {
protected:
    // Reads one attribute file of the pin's directory in the sysfs layout under the board
    // directory.
    std::string attribute(int gpio, const char* name) const {
        return read("/sys/class/gpio/gpio" + std::to_string(gpio) + "/" + name);
    }
};

TEST_F(SysfsGpioTest, ExportedPinIsConfiguredAsOutputWithoutExportingAgain) {
    exportedPin(418);
    // The export file is present but empty, so any export of the pin would show up in its
    // contents.
    write("/sys/class/gpio/export", "");
    GpioOpt gpio;
    EXPECT_EQ(gpio.setGpioValue(418, 1), 0);
    EXPECT_EQ(attribute(418, "direction"), "out");
    EXPECT_EQ(attribute(418, "active_low"), "0");
    EXPECT_EQ(attribute(418, "value"), "1");
    // Still empty: a pin that is already exported is not written to export a second time.
    EXPECT_EQ(read("/sys/class/gpio/export"), "");
}

TEST_F(SysfsGpioTest, MissingPinIsExportedByNumber) {
    write("/sys/class/gpio/export", "");
    GpioOpt gpio;
    testing::internal::CaptureStdout();
    // Nothing here creates the pin's directory as the kernel would, so configuring it fails.
    EXPECT_EQ(gpio.setGpioValue(458, 0), -1);
    testing::internal::GetCapturedStdout();
    // The pin number is written to export as bare digits, with no newline.
    EXPECT_EQ(read("/sys/class/gpio/export"), "458");
}

TEST_F(SysfsGpioTest, NoExportFileFailsTheExport) {
    GpioOpt gpio;
    testing::internal::CaptureStdout();
    // Without an export file setGpioValue returns -1, prints a message naming the pin, and no pin
    // directory appears.
    EXPECT_EQ(gpio.setGpioValue(460, 1), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Gpio Export failed! GPIO NO = 460\n"), std::string::npos) << out;
    EXPECT_FALSE(exists("/sys/class/gpio/gpio460"));
}

TEST_F(SysfsGpioTest, LedTypesDriveTheirPins) {
    struct Case {
        int ledType;
        std::vector<std::string> values;  // GPIO 442, 441, 443
    };
    // LED type 3 drives the first two pins together; turning any type off sets all three pins to
    // "0".
    const Case cases[] = {
        {0, {"1", "0", "0"}},
        {1, {"0", "1", "0"}},
        {2, {"0", "0", "1"}},
        {3, {"1", "1", "0"}},
    };
    // All three pins exist from the start so that every setLed call can configure them.
    for (int pin : {441, 442, 443}) exportedPin(pin);
    GpioOpt gpio;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ledType);
        ASSERT_EQ(gpio.setLed(c.ledType, 1), 0);
        EXPECT_EQ((std::vector<std::string>{attribute(442, "value"), attribute(441, "value"), attribute(443, "value")}),
                  c.values);
        ASSERT_EQ(gpio.setLed(c.ledType, 0), 0);
        EXPECT_EQ((std::vector<std::string>{attribute(442, "value"), attribute(441, "value"), attribute(443, "value")}),
                  (std::vector<std::string>{"0", "0", "0"}));
    }
}

}  // namespace
