// Tests of the status LEDs, the manual override, the GPIO writes and the power-off line.
#include "board/GpioOpt.h"

#include <chrono>
#include <memory>
#include <thread>

#include "common/TempBoardRoot.h"

namespace {


class GpioOptTest : public PreparedBoardRoot {
protected:
    // A plain file stands in for the sysfs attribute, so a read between the LED thread's truncate
    // and its write sees it empty (real sysfs never does): such a read is taken again.
    static char value(int gpio) {
        std::string text;
        for (int attempt = 0; attempt < 50 && text.empty(); ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            text = readText("/sys/class/gpio/gpio" + std::to_string(gpio) + "/value");
        }
        return text.empty() ? '?' : text[0];
    }
    // The three LED lines 442, 441, 443 as a string such as "110".
    static std::string leds() { return {value(442), value(441), value(443)}; }
    static void setAllLeds(const char* text) {
        for (int gpio : {442, 441, 443}) {
            writeText("/sys/class/gpio/gpio" + std::to_string(gpio) + "/value", text);
        }
    }
};

struct StateCase {
    int code;
    const char* phaseOn;   // LEDs 442 441 443 with the toggle bit 1
    const char* phaseOff;  // ... with the toggle bit 0
};

TEST_F(GpioOptTest, EachStateCodeShowsItsPattern) {
    const StateCase cases[] = {
        {0, "000", "000"}, {1, "100", "100"}, {2, "010", "010"}, {3, "001", "001"}, {4, "110", "110"},
        {5, "110", "000"}, {7, "010", "000"}, {8, "001", "000"},
    };
    GpioOpt gpio;
    for (const StateCase& c : cases) {
        setAllLeds("1");
        gpio.showState(c.code, 1);
        EXPECT_EQ(leds(), c.phaseOn) << "code " << c.code;
        setAllLeds("1");
        gpio.showState(c.code, 0);
        EXPECT_EQ(leds(), c.phaseOff) << "code " << c.code;
    }
    EXPECT_EQ(readText("/sys/class/gpio/gpio443/direction"), "out");
    EXPECT_EQ(readText("/sys/class/gpio/gpio443/active_low"), "0");
}

TEST_F(GpioOptTest, CodesWithoutDisplayLeaveLedsAlone) {
    GpioOpt gpio;
    for (int code : {6, 9, 255, -1}) {
        setAllLeds("1");
        testing::internal::CaptureStdout();
        gpio.showState(code, 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not led stats!!!\n");
        EXPECT_EQ(leds(), "111") << "code " << code;
    }
}

TEST_F(GpioOptTest, ManualOverrideHoldsTheDisplayUntilSwitchedOff) {
    GpioOpt gpio;
    gpio.setLedStateLocked(LedState::SecondSteady);
    testing::internal::CaptureStdout();
    EXPECT_EQ(gpio.setLedState(LedState::ThirdBlinking), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: LED busy...\n");
    EXPECT_EQ(gpio.getLedState(), 2);
    gpio.showState(gpio.getLedState(), 0);
    EXPECT_EQ(leds(), "010");

    gpio.setLedStateLocked(LedState::AllOff);
    gpio.showState(gpio.getLedState(), 1);
    EXPECT_EQ(leds(), "000");
    EXPECT_EQ(gpio.setLedState(LedState::ThirdBlinking), 0);
    EXPECT_EQ(gpio.getLedState(), 8);
}

TEST_F(GpioOptTest, UnknownLedTypeSwitchesAllOffAndFails) {
    GpioOpt gpio;
    setAllLeds("1");
    testing::internal::CaptureStdout();
    EXPECT_EQ(gpio.setLed(4, 1), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("iLedType error! iLedType = 4\n"), std::string::npos);
    EXPECT_EQ(leds(), "000");
}

TEST_F(GpioOptTest, NothingIsWrittenBeforeInit) {
    setAllLeds("1");
    GpioOpt gpio;
    EXPECT_EQ(gpio.setLedState(LedState::PairBlinking), 0);
    EXPECT_EQ(gpio.getLedState(), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // longer than one LED round
    EXPECT_EQ(leds(), "111");
}

TEST_F(GpioOptTest, InitStartsTheBlinkingThreadAndTheDestructorStopsIt) {
    setAllLeds("1");
    auto gpio = std::make_unique<GpioOpt>();
    EXPECT_EQ(gpio->Init(), 0);
    EXPECT_EQ(gpio->getLedState(), 8);
    // State 8 blinks LED 443 alone: wait to see both phases.
    bool sawOn = false;
    bool sawOff = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!(sawOn && sawOff) && std::chrono::steady_clock::now() < deadline) {
        std::string now = leds();
        sawOn = sawOn || now == "001";
        sawOff = sawOff || now == "000";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(sawOn);
    EXPECT_TRUE(sawOff);
    auto start = std::chrono::steady_clock::now();
    gpio.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
}

TEST_F(GpioOptTest, StopLeavesTheStateSetLastOnTheLeds) {
    GpioOpt gpio;
    ASSERT_EQ(gpio.Init(), 0);
    // Catch the blinking state 8 in its dark phase, then set the exit's state and stop at once,
    // while the thread waits out its period.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (leds() != "000" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(leds(), "000");
    EXPECT_EQ(gpio.setLedState(LedState::FirstSteady), 0);
    gpio.stop();
    EXPECT_EQ(leds(), "100");
    // Stopped for good: a later state is stored but no longer drawn.
    EXPECT_EQ(gpio.setLedState(LedState::ThirdBlinking), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(leds(), "100");
}

TEST_F(GpioOptTest, ExportsOnlyAMissingGpio) {
    GpioOpt gpio;
    EXPECT_EQ(gpio.setGpioValue(442, 1), 0);
    EXPECT_EQ(readText("/sys/class/gpio/export"), "");

    std::filesystem::remove_all(hostPath("/sys/class/gpio/gpio418"));
    // The simulated kernel does not create the directory, so the attribute writes fail after export.
    EXPECT_EQ(gpio.setGpioValue(418, 1), -1);
    EXPECT_EQ(readText("/sys/class/gpio/export"), "418");

    std::filesystem::remove(hostPath("/sys/class/gpio/export"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(gpio.setGpioValue(418, 1), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Gpio Export failed! GPIO NO = 418\n"), std::string::npos);
    EXPECT_FALSE(exists("/sys/class/gpio/export"));
}

TEST_F(GpioOptTest, AuxOutputsAreTheInverseOfEnable) {
    GpioOpt gpio;
    EXPECT_EQ(gpio.setAuxOutputs(true), 0);
    EXPECT_EQ(readText("/sys/class/gpio/gpio458/value"), "0");
    EXPECT_EQ(readText("/sys/class/gpio/gpio460/value"), "0");
    EXPECT_EQ(gpio.setAuxOutputs(false), 0);
    EXPECT_EQ(readText("/sys/class/gpio/gpio458/value"), "1");
    EXPECT_EQ(readText("/sys/class/gpio/gpio460/value"), "1");
    std::filesystem::remove_all(hostPath("/sys/class/gpio/gpio460"));
    EXPECT_NE(gpio.setAuxOutputs(true), 0);
}

TEST_F(GpioOptTest, PowerOffRaisesThePowerLineThenWaits) {
    GpioOpt gpio;
    bool waited = false;
    gpio.setPowerOffWait([&] {
        EXPECT_EQ(readText("/sys/class/gpio/gpio418/value"), "1");
        waited = true;
    });
    gpio.powerOff();
    EXPECT_TRUE(waited);
}

}  // namespace
