// The five stream sensors against the simulated camera: start/stop rules, queues, the 512-byte rule.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/SimTestEnv.h"
#include "sensor/ColorSensor.h"
#include "sensor/DepthSensor.h"
#include "sensor/IrSensor.h"
#include "sensor/LeftIrSensor.h"
#include "sensor/RightIrSensor.h"

namespace {

using Clock = std::chrono::steady_clock;

class StreamSensorTest : public SimTestEnv {};

// rateLog() is shared by every ColorSensor, so its counter is compared with its value before the
// test rather than with zero. A 512-byte frame is counted nowhere and queued nowhere, while 513
// bytes is the first size that is kept.
TEST_F(StreamSensorTest, ColorSensorIgnoresFramesOf512BytesOrLess) {
    auto sensor = std::make_shared<ColorSensor>(nullptr);
    const int32_t counterBefore = ColorSensor::rateLog().counter();
    testing::internal::CaptureStdout();
    sensor->onFrame(frameOfSize(512));
    EXPECT_EQ(ColorSensor::rateLog().counter(), counterBefore);
    EXPECT_EQ(sensor->getFrame(0), nullptr);
    auto big = frameOfSize(513);
    sensor->onFrame(big);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ColorSensor::rateLog().counter(), counterBefore + 1);
    EXPECT_EQ(sensor->getFrame(0), big);
}

// The queue keeps only two frames. When a, b and c arrive, a is dropped, and getFrame returns the
// oldest first. With a timeout of 0 it returns null at once when the queue is empty.
TEST_F(StreamSensorTest, OtherSensorsKeepSmallFramesAndOnlyTheTwoNewest) {
    auto sensor = std::make_shared<DepthSensor>(nullptr);
    auto a = frameOfSize(4, 1), b = frameOfSize(4, 2), c = frameOfSize(4, 3);
    testing::internal::CaptureStdout();
    for (const auto& frame : {a, b, c}) {
        sensor->onFrame(frame);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sensor->getFrame(0), b);
    EXPECT_EQ(sensor->getFrame(0), c);
    EXPECT_EQ(sensor->getFrame(0), nullptr);
}

// startStream needs a profile that matches width, height, fps and format exactly, so a width of
// 641 finds none. A second start on a running sensor returns false. The 9 in the printed line is
// the numeric value of Y8, as in the formats table of SensorCfgTest.
TEST_F(StreamSensorTest, StartRequiresAnExactProfileAndStartsOnce) {
    auto sensor = std::make_shared<LeftIrSensor>(simDevice());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(sensor->startStream(641, 400, 30, ZV_FMT_Y8));
    const std::string noProfile = testing::internal::GetCapturedStdout();
    EXPECT_NE(noProfile.find("find  stream profile failed\n"), std::string::npos) << noProfile;

    testing::internal::CaptureStdout();
    ASSERT_TRUE(sensor->startStream(640, 400, 30, ZV_FMT_Y8));
    EXPECT_FALSE(sensor->startStream(640, 400, 30, ZV_FMT_Y8));
    const std::string started = testing::internal::GetCapturedStdout();
    EXPECT_NE(started.find("startStream left ir------> \nLeftIrSensor::startStream640  400  9  30\n"),
              std::string::npos)
        << started;
    // Waits up to 5000 ms for the first real frame from the simulated camera.
    EXPECT_NE(sensor->getFrame(5000), nullptr);
    testing::internal::CaptureStdout();
    // Unless stopStream fully stops the stream, the restart below would be refused in the same way
    // as the second start above.
    sensor->stopStream();
    // Stopped for real: the same profile starts again.
    EXPECT_TRUE(sensor->startStream(640, 400, 30, ZV_FMT_Y8));
    sensor->stopStream();
    testing::internal::GetCapturedStdout();
}

TEST_F(StreamSensorTest, RightIrStartLineUsesTabs) {
    auto sensor = std::make_shared<RightIrSensor>(simDevice());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(sensor->startStream(640, 400, 30, ZV_FMT_Y8));
    sensor->stopStream();
    const std::string out = testing::internal::GetCapturedStdout();
    // The stop line reports a queue size of 0 because stop empties the queue before printing.
    EXPECT_NE(out.find("RightIrSensor::startStream640\t400  9\t30\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[89] RightIrSensor stopStream ! mQueue->size() = 0\n"), std::string::npos) << out;
}

// A null device and a device without a color sensor both make start return false. stopStream on a
// sensor that never started returns true and prints nothing.
TEST_F(StreamSensorTest, WithoutSdkSensorStartFailsAndIdleStopIsSilent) {
    // No camera at all, and a camera that has no color sensor.
    for (const char* model : {"", "nocolor"}) {
        std::shared_ptr<zv::Device> device;
        // An empty model name stands for no camera, so the device stays null.
        if (*model != '\0') {
            zv::sim::setModel(model);
            device = simDevice();
        }
        auto sensor = std::make_shared<ColorSensor>(device);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(sensor->startStream(640, 480, 30, ZV_FMT_MJPEG)) << model;
        EXPECT_TRUE(sensor->stopStream()) << model;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << model;
    }
}

// A sensor of each kind: serialized (queue stopped with the stream) and not.
struct DepartedSensorCase {
    const char* name;
    // Builds the sensor on the given device.
    std::function<std::shared_ptr<AbstractSensor>(std::shared_ptr<zv::Device>)> make;
    int width;
    int height;
    ZVFormat format;
};

// Returns the exception type of a zv::Error thrown by call, or -1 cast to the enum when nothing is
// thrown, so a missing throw fails the comparison. Other exception types propagate to the test.
ZVExceptionType errorTypeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const zv::Error& e) {
        return e.getExceptionType();
    }
    return static_cast<ZVExceptionType>(-1);
}

// After an unplug, the first stop throws CAMERA_DISCONNECTED and prints no stop line. The sensor
// is then idle: a second stop returns true, a start throws the same error, and destroying the
// sensor throws nothing.
TEST_F(StreamSensorTest, StopOnADepartedCameraThrowsOnceAndLeavesTheSensorIdle) {
    const DepartedSensorCase cases[] = {
        {"LeftIrSensor", [](auto d) { return std::make_shared<LeftIrSensor>(std::move(d)); }, 640, 400, ZV_FMT_Y8},
        {"DepthSensor", [](auto d) { return std::make_shared<DepthSensor>(std::move(d)); }, 640, 400, ZV_FMT_Y16},
    };
    for (const DepartedSensorCase& c : cases) {
        // The model is set again on each pass because the previous pass unplugged the camera.
        zv::sim::setModel("default");
        testing::internal::CaptureStdout();
        auto sensor = c.make(simDevice());
        ASSERT_TRUE(sensor->startStream(c.width, c.height, 30, c.format)) << c.name;
        ASSERT_NE(sensor->getFrame(5000), nullptr) << c.name;
        zv::sim::unplug();
        EXPECT_EQ(errorTypeOf([&] { sensor->stopStream(); }), ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED) << c.name;
        const std::string stopped = testing::internal::GetCapturedStdout();
        EXPECT_EQ(stopped.find(std::string(c.name) + " stopStream !"), std::string::npos)
            << c.name << ": no stop line for a stop that failed\n" << stopped;

        testing::internal::CaptureStdout();
        EXPECT_TRUE(sensor->stopStream()) << c.name << ": the stream went with the camera";
        EXPECT_EQ(errorTypeOf([&] { sensor->startStream(c.width, c.height, 30, c.format); }),
                  ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED)
            << c.name;
        EXPECT_NO_THROW(sensor.reset()) << c.name;
        testing::internal::GetCapturedStdout();
    }
}

// Once stop has emptied the queue, getFrame(1000) must return null well within 500 ms instead of
// waiting out its timeout.
TEST_F(StreamSensorTest, ColorStopEmptiesTheQueueSoGetFrameReturnsAtOnce) {
    auto sensor = std::make_shared<ColorSensor>(simDevice());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(sensor->startStream(640, 480, 30, ZV_FMT_MJPEG));
    // The first frame may take a while to render under the sanitizers.
    ASSERT_NE(sensor->getFrame(5000), nullptr);
    sensor->stopStream();
    const std::string out = testing::internal::GetCapturedStdout();
    // The frame thread may print its rate line in between.
    const size_t afterStop = out.find("after stop:color size()=0\n");
    ASSERT_NE(afterStop, std::string::npos) << out;
    // The stop line is searched only after the "after stop" line, so their order is checked as
    // well.
    EXPECT_NE(out.find("[109] ColorSensor stopStream ! mQueue->size() = 0\n", afterStop), std::string::npos) << out;
    const auto start = Clock::now();
    EXPECT_EQ(sensor->getFrame(1000), nullptr);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

// A session whose reader stopped leaves frames queued; the next session must start from fresh ones.
TEST_F(StreamSensorTest, EveryKindStartsFreshAfterASlowSession) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<AbstractSensor>()> make;
        int width, height;
        ZVFormat format;
    };
    auto device = simDevice();
    const Case cases[] = {
        {"depth", [&] { return std::make_shared<DepthSensor>(device); }, 640, 400, ZV_FMT_Y16},
        {"ir", [&] { return std::make_shared<IrSensor>(device); }, 640, 400, ZV_FMT_Y8},
        {"ir_l", [&] { return std::make_shared<LeftIrSensor>(device); }, 640, 400, ZV_FMT_Y8},
        {"ir_r", [&] { return std::make_shared<RightIrSensor>(device); }, 640, 400, ZV_FMT_Y8},
        {"color", [&] { return std::make_shared<ColorSensor>(device); }, 640, 480, ZV_FMT_MJPEG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sensor = c.make();
        testing::internal::CaptureStdout();
        // Each kind goes through start, a stalled reader, stop, a pause and a restart, and
        // timestamps taken before and after are compared.
        ASSERT_TRUE(sensor->startStream(c.width, c.height, 30, c.format));
        auto first = sensor->getFrame(5000);
        ASSERT_NE(first, nullptr);
        // The reader stalls: the queue fills with its two frames (30 frames per second).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sensor->stopStream();
        EXPECT_EQ(sensor->getFrame(0), nullptr) << "stop flushed the queue";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // A second 300 ms pause puts a fresh frame at least about 600 ms after the first one. The
        // 500 threshold separates it from stale frames, which are at most about 300 ms younger.
        ASSERT_TRUE(sensor->startStream(c.width, c.height, 30, c.format));
        auto fresh = sensor->getFrame(5000);
        sensor->stopStream();
        testing::internal::GetCapturedStdout();
        ASSERT_NE(fresh, nullptr);
        // A frame queued before the stop is at most ~300 ms younger than the first; a fresh one
        // comes after the 300 ms pause as well.
        EXPECT_GE(fresh->timeStamp(), first->timeStamp() + 500) << "the first frame after the restart is stale";
    }
}

// The whole sequence of constructor and destructor lines is matched, so it fixes the order in
// which IrSensor's destructor prints and releases.
TEST_F(StreamSensorTest, DestructorReleasesTheSdkSensor) {
    testing::internal::CaptureStdout();
    { auto sensor = std::make_shared<IrSensor>(simDevice()); }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("IrSensor::IrSensor\naaa ~IrSensor :1\n~IrSensor\n~IrSensor :0\n"), std::string::npos)
        << out;
}

// The sensor is destroyed while its stream still runs. Frames delivered during the 150 ms sleep
// must not reach it, and the SDK sensor is then stopped directly through a new device handle. The
// test passes if nothing crashes.
TEST_F(StreamSensorTest, SensorDroppedWhileStreamingIsNeverCalledAgain) {
    testing::internal::CaptureStdout();
    {
        auto sensor = std::make_shared<DepthSensor>(simDevice());
        ASSERT_TRUE(sensor->startStream(640, 400, 30, ZV_FMT_Y16));
    }
    // Frames still arriving for the dropped sensor must find nothing to call.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    simDevice()->getSensor(ZV_SENSOR_DEPTH)->stop();
    testing::internal::GetCapturedStdout();
}

using StreamSensorDeathTest = StreamSensorTest;

// A second registration through AutoRegister fails an assertion whose text contains "false" and
// ends the process. The threadsafe style re-runs the test binary for the child instead of forking
// a process that already has threads.
TEST_F(StreamSensorDeathTest, RegisteringATypeTwiceStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(AutoRegister<ColorSensor>::register_exec(), "false");
}

}  // namespace
