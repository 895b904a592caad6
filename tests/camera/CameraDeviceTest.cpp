// Camera device manager against the simulated camera: opening, recovery, work modes, hot-plug flags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/SimTestEnv.h"
#include "camera/CameraDevice.h"
#include "common/RecordingSinks.h"

namespace {

// Polls every 10 ms for up to 10 s and returns false once past the deadline, without checking the
// condition again.
bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CameraDeviceTest : public SimTestEnv {
protected:
    void SetUp() override {
        // The base SetUp runs first so mRoot exists before changing into it.
        SimTestEnv::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        // Kept so TearDown can return there and later tests see the same working directory.
        mOldCwd = cwd;
        // Recovery images are looked up under ./firmware/.
        ASSERT_EQ(chdir(mRoot.c_str()), 0);
        // A 50 ms simulated upgrade keeps the boot-mode recovery tests short.
        zv::sim::setUpgradeDuration(std::chrono::milliseconds(50));
    }
    void TearDown() override {
        ASSERT_EQ(chdir(mOldCwd.c_str()), 0);
        SimTestEnv::TearDown();
    }

    std::vector<int> ledStates() { return mLeds.states(); }

    // Runs init on a fresh manager and returns its standard output.
    std::string initCapturing(CameraDevice& camera) {
        testing::internal::CaptureStdout();
        try {
            camera.init();
        } catch (const std::exception& e) {
            // The capture is ended before reporting, so a throwing init does not leave stdout
            // captured.
            const std::string out = testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "init threw: " << e.what() << "\n" << out;
            return out;
        }
        return testing::internal::GetCapturedStdout();
    }

    std::string mOldCwd;
    RecordingLedSink mLeds;
    RecordingUpgradeStatus mUpgradeStatus;
};

TEST_F(CameraDeviceTest, InitOpensTheCameraAndCreatesOneSensorPerStreamKind) {
    CameraDevice camera(mLeds, mUpgradeStatus);
    const std::string out = initCapturing(camera);
    // The default model gives a ready camera in "Balanced Default".
    EXPECT_TRUE(camera.isCameraReady());
    EXPECT_NE(camera.getDevice(), nullptr);
    EXPECT_EQ(camera.modeNameRecord(), "Balanced Default");
    EXPECT_TRUE(contains(out, "current depth work mode:Balanced Default\n")) << out;
    // Accelerometer and gyroscope are listed but get no sensor object.
    EXPECT_TRUE(contains(out, "[526] initSensor count = 7\n")) << out;
    // One line per sensor object; the bracketed numbers are part of the printed text.
    for (const char* line : {"[532] init mIrSensor!", "[537] init mColorSensor!", "[542] init mDepthSensor!",
                             "[547] init mLeftIrSensor!", "[552] init mRightIrSensor!"}) {
        EXPECT_TRUE(contains(out, line)) << line;
    }
    EXPECT_NE(camera.getDepthSensor(), nullptr);
    EXPECT_NE(camera.getColorSensor(), nullptr);
    // Each of the three IR kinds has a sensor, and getIrSensor returns null for the non-IR kinds
    // below.
    for (ZVSensorType type : {ZV_SENSOR_IR, ZV_SENSOR_IR_LEFT, ZV_SENSOR_IR_RIGHT}) {
        EXPECT_NE(camera.getIrSensor(type), nullptr) << type;
    }
    EXPECT_EQ(camera.getIrSensor(ZV_SENSOR_COLOR), nullptr);
    EXPECT_EQ(camera.getIrSensor(ZV_SENSOR_DEPTH), nullptr);
    testing::internal::CaptureStdout();
    camera.releaseAll();
    const std::string released = testing::internal::GetCapturedStdout();
    size_t pos = 0;
    // Each search starts at the previous match, so the lines must appear in this order: depth, the
    // three IR sensors, then color.
    for (const char* line : {"===stopStream mDepthSensor\n", "===stopStream mIrSensor\n", "===stopStream mLeftIrSensor\n",
                             "===stopStream mRightIrSensor\n", "===stopStream mColorSensor\n"}) {
        pos = released.find(line, pos);
        ASSERT_NE(pos, std::string::npos) << line << released;
    }
    // releaseAll drops the device as well as the sensors.
    EXPECT_EQ(camera.getDevice(), nullptr);
    EXPECT_EQ(camera.getColorSensor(), nullptr);
}

TEST_F(CameraDeviceTest, WithoutCameraInitLeavesEverythingEmpty) {
    // With model "none" no camera is found; init returns without throwing and leaves everything
    // empty.
    zv::sim::setModel("none");
    CameraDevice camera(mLeds, mUpgradeStatus);
    initCapturing(camera);
    EXPECT_FALSE(camera.isCameraReady());
    EXPECT_EQ(camera.getDevice(), nullptr);
    EXPECT_EQ(camera.getDepthSensor(), nullptr);
}

TEST_F(CameraDeviceTest, HotPlugSetsExactlyTheFlags) {
    CameraDevice camera(mLeds, mUpgradeStatus);
    initCapturing(camera);
    testing::internal::CaptureStdout();
    zv::sim::unplug();
    // The callbacks arrive from the simulator on their own, hence the waits.
    ASSERT_TRUE(waitFor([&] { return camera.pendingEvent() == CameraDevice::PendingEvent::Disconnect; }));
    EXPECT_FALSE(camera.isCameraReady());
    zv::sim::plug();
    // Plugging in replaces Disconnect with Reconnect; the flag is left for the reconnect handling
    // to clear.
    ASSERT_TRUE(waitFor([&] { return camera.pendingEvent() == CameraDevice::PendingEvent::Reconnect; }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(camera.isCameraReady());
    // Only the reconnect handling clears the flags and touches the link states.
    EXPECT_EQ(camera.linkStates().current, 255);
    EXPECT_EQ(camera.linkStates().previous, 255);
    EXPECT_TRUE(contains(out, "[293]>>>>>>DeviceChanged disconnect, count=1\n")) << out;
    EXPECT_TRUE(contains(out, "[deviceConnectCallback] ---- Device connect: Balanced Default\n")) << out;
    EXPECT_TRUE(contains(out, "[129]connect<device name: ")) << out;
}

TEST_F(CameraDeviceTest, BootModeConnectIsFlashedAndClearsTheDisconnect) {
    // The boot-mode camera is flashed from images that must exist under ./firmware, which SetUp
    // made a directory of the root.
    ASSERT_TRUE(zv::sim::writeRecoveryImages(mRoot + "/firmware"));
    zv::sim::setModel("boot");
    CameraDevice camera(mLeds, mUpgradeStatus);
    // Set beforehand to show that a successful boot-mode flash clears it.
    camera.setUpgradeFailed(true);
    // The boot-mode camera's device list, passed to both callbacks directly rather than through
    // hot-plug events.
    auto added = zv::Context("").queryDeviceList();
    testing::internal::CaptureStdout();
    camera.deviceDisconnectCallback(added);
    ASSERT_EQ(camera.pendingEvent(), CameraDevice::PendingEvent::Disconnect);
    // Unlike a normal plug, connecting a boot-mode device flashes it and leaves no pending event
    // at all.
    camera.deviceConnectCallback(added);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(camera.pendingEvent(), CameraDevice::PendingEvent::None);
    EXPECT_TRUE(camera.isCameraReady());
    EXPECT_FALSE(camera.upgradeFailed());
    // The LED states and the upgrade status pair are compared as the recording sinks stored them.
    EXPECT_EQ(ledStates(), (std::vector<int>{4, 8}));
    EXPECT_EQ(mUpgradeStatus.statuses(), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_TRUE(contains(out, "Device name: BootDevicepid:1704vd:")) << out;
    EXPECT_TRUE(contains(out, "[UpgradeViVuviFromBootOrError]-->upgrade file:./firmware/VI-Vuvi_Kestro_App_V1.3.3.bin\n"))
        << out;
    EXPECT_TRUE(contains(out, "[UpgradeViVuviFromBootOrError]-->Upgrade finish, reboot device\n")) << out;
}

TEST_F(CameraDeviceTest, BootModeInitRecoversAndCreatesSensors) {
    ASSERT_TRUE(zv::sim::writeRecoveryImages(mRoot + "/firmware"));
    zv::sim::setModel("boot");
    CameraDevice camera(mLeds, mUpgradeStatus);
    const std::string out = initCapturing(camera);
    // Init meets the boot-mode device, flashes it and then finds the normal device, so sensors
    // exist afterwards.
    EXPECT_TRUE(contains(out, "-->Upgrade finish, reboot device")) << out;
    EXPECT_TRUE(contains(out, "get device success")) << out;
    EXPECT_EQ(ledStates(), (std::vector<int>{4, 8}));
    EXPECT_NE(camera.getDepthSensor(), nullptr);
    EXPECT_NE(camera.getColorSensor(), nullptr);
}

// The rebooting boot device may still be listed and leave the bus as it is reached: the recovery
// probes again instead of failing the start-up.
class DeviceLeavingAfterRecovery : public LedSink {
public:
    // Serves as the camera's LED sink; only ThirdBlinking triggers anything, every state returns
    // 0.
    int setLedState(LedState state) override {
        if (state == LedState::ThirdBlinking) {  // the recovery's upgrade is over and the device reboots
            // The getDevice fault makes the device look gone; it is cleared after 1.5 s, so init
            // must keep probing for longer than that.
            zv::sim::injectFault("getDevice", ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED);
            mClearer = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                zv::sim::clearFaults();
            });
        }
        return 0;
    }
    ~DeviceLeavingAfterRecovery() override {
        // Joins the clearing thread so it cannot outlive the test.
        if (mClearer.joinable()) mClearer.join();
    }

private:
    std::thread mClearer;
};

TEST_F(CameraDeviceTest, BootRecoveryProbesAgainWhenTheListedDeviceIsGone) {
    ASSERT_TRUE(zv::sim::writeRecoveryImages(mRoot + "/firmware"));
    zv::sim::setModel("boot");
    // Declared before the camera, so it is destroyed after the camera that holds a reference to
    // it.
    DeviceLeavingAfterRecovery leds;
    CameraDevice camera(leds, mUpgradeStatus);
    const std::string out = initCapturing(camera);
    EXPECT_TRUE(contains(out, "get device success")) << out;
    EXPECT_NE(camera.getDepthSensor(), nullptr);
}

TEST_F(CameraDeviceTest, UpgradeWithMissingFileReportsAndFails) {
    CameraDevice camera(mLeds, mUpgradeStatus);
    initCapturing(camera);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // With a device held, a missing file fails and writes its error to stderr.
    EXPECT_FALSE(camera.zvDeviceUpgrade("./firmware/missing.bin"));
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind from position 0 checks only for a prefix.
    EXPECT_EQ(err.rfind("Upgrade Firmware zv error. function:", 0), 0u) << err;
    camera.releaseAll();
    // After releaseAll the call fails too, with no device to upgrade.
    EXPECT_FALSE(camera.zvDeviceUpgrade("./firmware/missing.bin"));  // no device held
}

// One work-mode switch: the simulated model, the mode requested, the name then recorded, a line
// expected in the output and whether a depth sensor exists afterwards.
struct SwitchCase {
    const char* model;
    const char* name;
    const char* expectedRecord;
    const char* expectedLine;  // present in the output
    bool sensorsAfter;
};

class SwitchWorkModeTest : public CameraDeviceTest, public testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchWorkModeTest, ReleasesAndRebuilds) {
    const SwitchCase& c = GetParam();
    zv::sim::setModel(c.model);
    CameraDevice camera(mLeds, mUpgradeStatus);
    initCapturing(camera);
    const auto oldDepth = camera.getDepthSensor();
    testing::internal::CaptureStdout();
    camera.switchWorkMode(c.name);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, c.expectedLine)) << out;
    EXPECT_TRUE(contains(out, "[480] switchWorkMode success!\n")) << out;
    EXPECT_EQ(camera.modeNameRecord(), c.expectedRecord);
    EXPECT_EQ(camera.getDepthSensor() != nullptr, c.sensorsAfter);
    if (c.sensorsAfter) {
        // A successful switch rebuilds the sensors, so the depth sensor is a new object.
        EXPECT_NE(camera.getDepthSensor(), oldDepth);
    }
}

// A named mode is recorded as given; "default" on the default model prints Balanced Default yet
// records "default"; on "fwdefault" it records Firmware Default; with no camera the switch still
// reports success, counts no device and leaves no sensors.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchWorkModeTest,
    testing::Values(
        SwitchCase{"default", "Dense Close Range", "Dense Close Range",
                   "after==========current depth work mode:Dense Close Range\n", true},
        SwitchCase{"default", "default", "default", "after==========current depth work mode:Balanced Default\n", true},
        SwitchCase{"fwdefault", "default", "Firmware Default", "Enter Firmware Default handle\n", true},
        SwitchCase{"none", "default", "default", "==============device count0\n", false}));

TEST_F(CameraDeviceTest, RleCompressionValues) {
    CameraDevice camera(mLeds, mUpgradeStatus);
    // The camera is not initialised here; getRleCompressVal fills five values, 40 60 4 6 9 by
    // default.
    int32_t values[5] = {};
    testing::internal::CaptureStdout();
    camera.getRleCompressVal(values);
    EXPECT_EQ(std::vector<int32_t>(values, values + 5), (std::vector<int32_t>{40, 60, 4, 6, 9}));
    camera.setRleCompressVal(1, 2, 3, 4, 5);
    camera.getRleCompressVal(values);
    // Each get and set prints one line in exactly this form, so the whole capture is compared.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "get rle compress val=40 60 4 6 9---->!\nset rle compress val=1 2 3 4 5---->!\n"
              "get rle compress val=1 2 3 4 5---->!\n");
    EXPECT_EQ(std::vector<int32_t>(values, values + 5), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

}  // namespace
