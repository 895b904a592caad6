// Frame-rate governor on the simulated camera's property 207, with an injected clock.
#include <gtest/gtest.h>

#include <string>

#include "encoding/FrameRateGovernor.h"
#include "zv/sim/SimControl.hpp"

namespace {

using Clock = FrameRateGovernor::Clock;
using std::chrono::milliseconds;

// Each test starts from the simulator's default model with no injected faults and the camera at 30
// fps; TearDown clears faults again so one test's fault never reaches the next.
class GovernorTest : public testing::Test {
protected:
    void SetUp() override {
        zv::sim::setModel("default");
        zv::sim::clearFaults();
        device = context.queryDeviceList()->getDevice(0);
        device->setIntProperty(ZV_PROP_FRAME_RATE_INT, 30);
    }
    void TearDown() override { zv::sim::clearFaults(); }

    FrameRateGovernor make(int fps) {
        // The lambda returns the fixture's device on each call, so the governor sees whatever
        // device the fixture holds when it runs, and a null pointer when there is none.
        return FrameRateGovernor(fps, [this] { return device; });
    }
    // One frame: the governor runs, then the frame's bytes are accounted; returns the log.
    std::string frame(FrameRateGovernor& g, uint64_t bytes, milliseconds at) {
        // govern runs before account, so a frame's own bytes only count at the next frame's
        // decision: accounting kHighWater + 1 at 20 ms changes nothing until the frame at 30 ms.
        testing::internal::CaptureStdout();
        g.govern(t0 + at);
        g.account(bytes, t0 + at);
        return testing::internal::GetCapturedStdout();
    }
    int cameraRate() { return zv::sim::intProperty(ZV_PROP_FRAME_RATE_INT); }

    zv::Context context;
    std::shared_ptr<zv::Device> device;
    // Frame times are offsets from this fixed instant, so every result depends only on the offsets
    // given, never on the running clock.
    const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(5);
};

TEST_F(GovernorTest, HighWaterDropsToAQuarterAtOnce) {
    FrameRateGovernor g = make(30);
    // After this frame the window holds exactly kHighWater.
    frame(g, FrameRateGovernor::kHighWater, milliseconds(0));
    EXPECT_EQ(frame(g, 0, milliseconds(10)), "");  // exactly at the bound: no change
    EXPECT_EQ(cameraRate(), 30);
    frame(g, 1, milliseconds(20));
    EXPECT_EQ(g.windowTotal(), FrameRateGovernor::kHighWater + 1);
    // culFps is the new rate, realfps the camera's rate before the change, and 220 is the window
    // total, kHighWater + 1.
    EXPECT_EQ(frame(g, 0, milliseconds(30)), ">>>>>>>>>>>>>>>culFps=10, totalDataSize=220, realfps=30\n");
    // From level 0 the governor jumps straight to level 2, the quarter rate, without stopping at
    // 15.
    EXPECT_EQ(g.level(), 2);
    EXPECT_EQ(cameraRate(), 10);  // 30 / 4 = 7, raised to 10
    EXPECT_EQ(g.cameraRate(), 10);
}

TEST_F(GovernorTest, StepsUpOncePerPeriodOfMoreThan2000ms) {
    FrameRateGovernor g = make(30);
    // The stream's first quiet frame starts the step-up clock; dropping the rate does not restart it.
    EXPECT_EQ(frame(g, 0, milliseconds(0)), "time is zero\n");
    // This heavy frame only counts at the next frame's govern call, which drops the rate to 10
    // while the step-up clock keeps running from 0.
    frame(g, FrameRateGovernor::kHighWater + 1, milliseconds(1));
    frame(g, 0, milliseconds(2));
    ASSERT_EQ(cameraRate(), 10);
    frame(g, FrameRateGovernor::kLowWater, milliseconds(600));  // the heavy entry leaves the window
    EXPECT_EQ(g.windowTotal(), FrameRateGovernor::kLowWater);
    EXPECT_EQ(frame(g, 0, milliseconds(2000)), "");  // exactly 2000 ms: not yet
    // 2001 ms is more than 2000 ms after the start at 0, and the window is empty because the 600
    // ms entry left it when the frame at 2000 ms was accounted.
    EXPECT_EQ(frame(g, 0, milliseconds(2001)), ">>>>>>>>>>>>>>>culFps=15, totalDataSize=0, realfps=10\n");
    EXPECT_EQ(cameraRate(), 15);
    // Exactly 2000 ms after the step at 2001 ms: not yet; one millisecond later the second step
    // returns to level 0 at 30.
    frame(g, 0, milliseconds(4001));
    EXPECT_EQ(cameraRate(), 15);
    frame(g, 0, milliseconds(4002));
    EXPECT_EQ(cameraRate(), 30);
    EXPECT_EQ(g.level(), 0);
    frame(g, 0, milliseconds(9000));  // level 0 again: the target equals the camera's rate
    EXPECT_EQ(cameraRate(), 30);
}

TEST_F(GovernorTest, BetweenTheBoundsNothingChanges) {
    FrameRateGovernor g = make(30);
    frame(g, FrameRateGovernor::kHighWater + 1, milliseconds(0));
    frame(g, 0, milliseconds(1));
    // Accounting this frame drops the entry at 0 from the window and leaves kLowWater + 1, which
    // is above the low bound, so no step up follows however long the wait.
    frame(g, FrameRateGovernor::kLowWater + 1, milliseconds(600));
    EXPECT_EQ(frame(g, 0, milliseconds(5000)), "");
    EXPECT_EQ(cameraRate(), 10);
}

TEST_F(GovernorTest, LowConfiguredRates) {
    struct Case {
        int fps;
        int expectedRate;
    };
    // At 20 fps a quarter is 5, which is raised to 10; at 9 and 5 the camera still reads the 30
    // set for the case.
    for (const Case c : {Case{20, 10}, Case{9, 30}, Case{5, 30}}) {
        SCOPED_TRACE(c.fps);
        // Each case starts the camera at 30 again, since the case before it may have lowered the
        // rate.
        device->setIntProperty(ZV_PROP_FRAME_RATE_INT, 30);
        FrameRateGovernor g = make(c.fps);
        frame(g, FrameRateGovernor::kHighWater + 1, milliseconds(0));
        frame(g, 0, milliseconds(1));
        EXPECT_EQ(cameraRate(), c.expectedRate);  // below 10 every target is 10, above the configured rate
    }
}

TEST_F(GovernorTest, RateIsReadAgainWhileUnknown) {
    FrameRateGovernor g = make(30);
    // While reading the rate fails, each frame logs error 301 and the cached rate stays 0; once
    // the fault is cleared, the next frame reads 30, so the read is retried every frame until it
    // succeeds.
    zv::sim::injectFault("getIntProperty", ZV_EXCEPTION_TYPE_IO);
    for (int i = 0; i < 2; ++i) {
        const std::string log = frame(g, 0, milliseconds(i));
        EXPECT_NE(log.find("[301] Get ZarvoSDK exception,function:"), std::string::npos) << log;
        EXPECT_EQ(g.cameraRate(), 0);
    }
    zv::sim::clearFaults();
    frame(g, 0, milliseconds(5));
    EXPECT_EQ(g.cameraRate(), 30);
}

TEST_F(GovernorTest, FailedRateChangeIsReportedAndForgotten) {
    FrameRateGovernor g = make(30);
    frame(g, 0, milliseconds(0));
    zv::sim::injectFault("setIntProperty", ZV_EXCEPTION_TYPE_IO);
    // The failing set happens on the next frame, when govern acts on this frame's bytes; the
    // failure logs 318 and resets the cached rate to 0, so the rate is read again later.
    frame(g, FrameRateGovernor::kHighWater + 1, milliseconds(1));
    const std::string log = frame(g, 0, milliseconds(2));
    EXPECT_NE(log.find("[318] Get ZarvoSDK exception,function:"), std::string::npos) << log;
    EXPECT_EQ(g.cameraRate(), 0);
}

TEST(GovernorWindow, KeepsTheLast500ms) {
    FrameRateGovernor g(30, [] { return std::shared_ptr<zv::Device>(); });
    const auto t = Clock::time_point{} + std::chrono::hours(1);
    g.account(100, t);
    // Zero-byte frames add no entry but still drop expired ones, which is how the window below
    // shrinks.
    g.account(0, t + milliseconds(100));  // empty payloads add no entry
    g.account(50, t + milliseconds(400));
    g.account(0, t + milliseconds(500));
    EXPECT_EQ(g.windowTotal(), 150);  // 500 ms old: still inside
    g.account(0, t + milliseconds(501));
    EXPECT_EQ(g.windowTotal(), 50);
    g.account(0, t + milliseconds(901));
    EXPECT_EQ(g.windowTotal(), 0);
    // With a null device, govern neither reads nor sets a rate, and the cached rate stays 0.
    g.govern(t);  // no camera: nothing to read or set, and no crash
    EXPECT_EQ(g.cameraRate(), 0);
}

}  // namespace
