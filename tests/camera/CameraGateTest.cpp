// The camera gate: calls reach the camera until it is closed; closing waits for a call in progress.
#include "camera/CameraGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/RecordingSinks.h"

TEST(CameraGate, CallsStopReachingTheCameraOnceClosed) {
    RecordingLedSink leds;
    RecordingUpgradeStatus upgradeStatus;
    CameraDevice camera(leds, upgradeStatus);
    CameraGate gate(camera);
    EXPECT_EQ(gate.with([&](CameraDevice& c) { return &c; }), &camera);

    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    std::thread caller([&] {
        gate.with([&](CameraDevice&) {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
        });
    });
    while (!inside) std::this_thread::yield();
    gate.close();
    EXPECT_TRUE(finished) << "close waited for the call in progress";
    caller.join();

    bool called = false;
    EXPECT_EQ(gate.with([&](CameraDevice& c) { called = true; return &c; }), nullptr);
    EXPECT_FALSE(called);
    gate.with([&](CameraDevice&) { called = true; });  // a call without a result is skipped too
    EXPECT_FALSE(called);
}
