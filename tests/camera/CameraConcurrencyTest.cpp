// Frame delivery, getFrame, slot replacement and device-change callbacks at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/SimTestEnv.h"
#include "camera/CameraDevice.h"
#include "common/RecordingSinks.h"

namespace {

class CameraConcurrencyTest : public SimTestEnv {};

// Starts the sensor if it is idle, takes a frame and stops it again; counts the frames received.
void consumeOnce(const std::shared_ptr<AbstractSensor>& sensor, int width, int height, ZVFormat format,
                 std::atomic<int>& frames) {
    if (!sensor) {
        return;
    }
    try {
        sensor->startStream(width, height, 30, format);
        if (sensor->getFrame(50)) {
            ++frames;
        }
        sensor->stopStream();
    } catch (const zv::Error&) {
        // The physical sensor may still be started through a sensor object just replaced.
    }
}

TEST_F(CameraConcurrencyTest, ReadersSwitchesAndCallbacksDoNotTear) {
    RecordingLedSink leds;
    RecordingUpgradeStatus upgradeStatus;
    CameraDevice camera(leds, upgradeStatus);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    camera.init();
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!stop) {
            consumeOnce(camera.getColorSensor(), 640, 480, ZV_FMT_MJPEG, frames);
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            consumeOnce(camera.getIrSensor(ZV_SENSOR_IR_LEFT), 640, 400, ZV_FMT_Y8, frames);
            camera.getDevice();
        }
    });
    threads.emplace_back([&] {
        auto list = zv::Context("").queryDeviceList();
        while (!stop) {
            camera.deviceDisconnectCallback(list);
            camera.deviceConnectCallback(list);
            int32_t values[5];
            camera.getRleCompressVal(values);
        }
    });
    for (int i = 0; i < 4; ++i) {
        // A connect callback may take the device in between, so whether sensors follow is not fixed.
        camera.switchWorkMode("default");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    camera.releaseAll();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_GT(frames.load(), 0);
    EXPECT_EQ(camera.pendingEvent(), CameraDevice::PendingEvent::Reconnect);
    EXPECT_EQ(camera.getColorSensor(), nullptr);
}

}  // namespace
