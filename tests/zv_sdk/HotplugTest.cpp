// Hot-plug of the simulated camera: unplug and plug, departed objects, upgrade and reboot re-enumeration.
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "FrameSink.h"
#include "common/SimTestEnv.h"

// The simulated camera's own tests use the shared environment as is.
using SimCameraTest = SimTestEnv;

namespace {

using namespace std::chrono_literals;

// Drives the simulated camera through unplug, plug, reboot and firmware upgrade, and checks what
// contexts, device handles and streams see. ChangeLog turns each device-change notification into a
// Change, querying the removed devices and reading the added devices' info inside the callback,
// and lets a test wait for a number of notifications. answersDisconnected and the DepartedCase
// table check that calls on handles of a camera that is gone throw the camera-disconnected error.
// They must keep throwing after a replug, since the returning camera is reached only through new
// handles. writeImage builds upgrade images with a chosen product id and version in their trailer.
struct Change {
    uint32_t removed = 0;         // devices removed
    // Starts true and is ANDed once per removed device, so it stays true when nothing was removed.
    bool removedDeparted = true;  // each removed device answers camera-disconnected
    std::vector<std::string> added;  // device names
    // Firmware and product id of the last added device; each check of them expects exactly one
    // added device.
    std::string addedFirmware;
    int addedPid = 0;
};

// Returns true only for a zv::Error of the camera-disconnected type. A call that returns, or
// throws another zv::Error type, gives false, and other exception types propagate.
bool answersDisconnected(const std::function<void()>& call) {
    try {
        call();
    } catch (const zv::Error& e) {
        return e.getExceptionType() == ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED;
    }
    return false;
}

// Records device-change notifications.
class ChangeLog {
public:
    zv::DeviceChangedCallback callback() {
        // Runs on the notifying thread. The device queries are made before the lock is taken, and
        // the lock is held only to append and notify.
        return [this](std::shared_ptr<zv::DeviceList> removed, std::shared_ptr<zv::DeviceList> added) {
            Change change;
            change.removed = removed->deviceCount();
            for (uint32_t i = 0; i < change.removed; ++i) {
                // Each removed device must answer getDeviceInfo with camera-disconnected, since
                // its camera is already gone when the notification arrives.
                change.removedDeparted &= answersDisconnected([&] { removed->getDevice(i)->getDeviceInfo(); });
            }
            for (uint32_t i = 0; i < added->deviceCount(); ++i) {
                auto info = added->getDevice(i)->getDeviceInfo();
                change.added.push_back(info->name());
                change.addedFirmware = info->firmwareVersion();
                change.addedPid = info->pid();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            changes_.push_back(change);
            cv_.notify_all();
        };
    }

    // Waits until at least count notifications are recorded or the timeout passes, and returns
    // false on a timeout.
    bool waitFor(size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return changes_.size() >= count; });
    }

    // Returns a copy taken under the lock, so later notifications don't change it.
    std::vector<Change> changes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Change> changes_;
};

TEST_F(SimCameraTest, UnplugAndPlugReachTheCallbackWithTheRightLists) {
    zv::Context context;
    ChangeLog log;
    context.setDeviceChangedCallback(log.callback());
    zv::sim::unplug();
    EXPECT_FALSE(zv::sim::attached());
    // The list is already empty right after unplug, with no wait for the callback.
    EXPECT_EQ(context.queryDeviceList()->deviceCount(), 0u);
    zv::sim::plug();
    EXPECT_TRUE(zv::sim::attached());
    // The unplug and the plug arrive as two separate notifications, with the removal first.
    ASSERT_TRUE(log.waitFor(2));
    const auto changes = log.changes();
    EXPECT_EQ(changes[0].removed, 1u);
    EXPECT_TRUE(changes[0].removedDeparted);
    EXPECT_TRUE(changes[0].added.empty());
    EXPECT_EQ(changes[1].removed, 0u);
    // The replugged camera must report the expected name and product id 0x0C00.
    EXPECT_EQ(changes[1].added, std::vector<std::string>{"Kestro Pro"});
    EXPECT_EQ(changes[1].addedPid, 0x0C00);
    EXPECT_EQ(context.queryDeviceList()->deviceCount(), 1u);
}

TEST_F(SimCameraTest, EveryContextIsNotifiedAndADestroyedOneNoLonger) {
    ChangeLog kept;
    ChangeLog dropped;
    zv::Context keptContext;
    keptContext.setDeviceChangedCallback(kept.callback());
    {
        zv::Context droppedContext;
        droppedContext.setDeviceChangedCallback(dropped.callback());
        zv::sim::unplug();
        // The dropped context is destroyed only after it has seen the unplug, so any later
        // notification reaching it would be one too many.
        ASSERT_TRUE(dropped.waitFor(1));
    }
    zv::sim::plug();
    ASSERT_TRUE(kept.waitFor(2));
    // Gives a stray notification to the destroyed context 50 ms to show up before its count is
    // read.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(dropped.changes().size(), 1u);
}

TEST_F(SimCameraTest, FramesEndWithTheCameraAndAReplugIsANewDevice) {
    zv::Context context;
    auto device = firstDevice(context);
    auto sensor = device->getSensor(ZV_SENSOR_DEPTH);
    auto profile = sensor->getStreamProfileList()->getVideoStreamProfile(640, 400, ZV_FMT_Y16, 30);
    FrameSink sink;
    sensor->start(profile, sink.callback());
    ASSERT_TRUE(sink.waitFor(1, 20s));
    zv::sim::unplug();
    // The count sampled right after unplug must stay fixed for 100 ms, about three frame periods
    // at 30 fps.
    const size_t atUnplug = sink.count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink.count(), atUnplug) << "frames end with the camera";
    zv::sim::plug();
    // Handles from before the unplug stay departed after the plug; a fresh firstDevice call
    // reaches the new camera.
    EXPECT_TRUE(answersDisconnected([&] { device->reboot(); })) << "a replugged camera is a new device";
    EXPECT_TRUE(answersDisconnected([&] { sensor->stop(); }));
    EXPECT_NO_THROW(firstDevice(context)->getIntProperty(ZV_PROP_FRAME_RATE_INT));
}

// One operation on a device and one of its sensors (depth), with a profile of that sensor.
struct DepartedCase {
    std::string function;  // the error's function name
    // Each call touches the device, the depth sensor or the profile, so the same list can run on
    // both departed and fresh handles.
    std::function<void(zv::Device&, zv::Sensor&, const std::shared_ptr<zv::StreamProfile>&)> call;
};

// The order matters on fresh handles: stop first runs on an idle sensor, and the later start
// leaves the sensor running, which the test stops at the end.
std::vector<DepartedCase> departedCases() {
    using Profile = std::shared_ptr<zv::StreamProfile>;
    return {
        {"Sensor::stop", [](zv::Device&, zv::Sensor& s, const Profile&) { s.stop(); }},
        {"Sensor::getStreamProfileList", [](zv::Device&, zv::Sensor& s, const Profile&) { s.getStreamProfileList(); }},
        {"Sensor::start",
         [](zv::Device&, zv::Sensor& s, const Profile& p) { s.start(p, [](std::shared_ptr<zv::Frame>) {}); }},
        {"Device::getDeviceInfo", [](zv::Device& d, zv::Sensor&, const Profile&) { d.getDeviceInfo(); }},
        {"Device::getSensorList", [](zv::Device& d, zv::Sensor&, const Profile&) { d.getSensorList(); }},
        {"Device::getSensor", [](zv::Device& d, zv::Sensor&, const Profile&) { d.getSensor(ZV_SENSOR_COLOR); }},
        {"Device::getIntProperty",
         [](zv::Device& d, zv::Sensor&, const Profile&) { d.getIntProperty(ZV_PROP_FRAME_RATE_INT); }},
    };
}

struct DepthHandles {
    std::shared_ptr<zv::Device> device;
    std::shared_ptr<zv::Sensor> sensor;
    std::shared_ptr<zv::StreamProfile> profile;
};

// Keeps the device together with its depth sensor and a 640×400 Y16 30 fps profile, so all three
// stay reachable after the camera departs.
DepthHandles depthHandles(const std::shared_ptr<zv::Device>& device) {
    auto sensor = device->getSensor(ZV_SENSOR_DEPTH);
    return {device, sensor, sensor->getStreamProfileList()->getVideoStreamProfile(640, 400, ZV_FMT_Y16, 30)};
}

TEST_F(SimCameraTest, OperationsOfADepartedCameraThrowCameraDisconnected) {
    zv::Context context;
    const DepthHandles departed = depthHandles(firstDevice(context));
    ASSERT_TRUE(departed.profile);
    zv::sim::unplug();
    for (const DepartedCase& c : departedCases()) {
        try {
            // Each call must throw, and the error's name must equal the case's function string,
            // such as Sensor::stop.
            c.call(*departed.device, *departed.sensor, departed.profile);
            ADD_FAILURE() << c.function << " succeeded on a departed camera";
        } catch (const zv::Error& e) {
            EXPECT_EQ(e.getExceptionType(), ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED) << c.function;
            EXPECT_EQ(std::string(e.getName()), c.function);
        }
    }
    EXPECT_EQ(departed.sensor->type(), ZV_SENSOR_DEPTH) << "the type stays readable";

    zv::sim::plug();
    const DepthHandles fresh = depthHandles(firstDevice(context));
    for (const DepartedCase& c : departedCases()) {
        EXPECT_NO_THROW(c.call(*fresh.device, *fresh.sensor, fresh.profile)) << c.function;
        // A replug must not revive the old handles: the departed ones keep throwing while the
        // fresh ones work.
        EXPECT_TRUE(answersDisconnected([&] { c.call(*departed.device, *departed.sensor, departed.profile); }))
            << c.function << " of the departed device after the replug";
    }
    // The Sensor::start case left the fresh depth sensor streaming.
    fresh.sensor->stop();
}

// Writes a 4096-byte body of 0x5A followed by a 100-byte trailer. The trailer holds the magic at
// 0, vendor id at 4, product id at 6, name at 8, and version at 28 with 72 bytes of room. Values
// are copied in host byte order, and the returned path is named after the version.
std::string writeImage(const std::string& dir, uint16_t productId, const std::string& version) {
    // Body, then the trailer: magic, vendor id, product id, 20-byte name, 72-byte version.
    std::vector<uint8_t> image(4096, 0x5A);
    std::vector<uint8_t> trailer(100, 0);
    const uint32_t magic = 0xA55ACDDC;
    std::memcpy(trailer.data(), &magic, 4);
    zv::Context context;
    // Reading the vendor id needs an attached camera; the image then carries that camera's id.
    const uint16_t vendorId = static_cast<uint16_t>(context.queryDeviceList()->getDevice(0)->getDeviceInfo()->vid());
    std::memcpy(trailer.data() + 4, &vendorId, 2);
    std::memcpy(trailer.data() + 6, &productId, 2);
    std::memcpy(trailer.data() + 8, "Kestro_App", 10);
    std::memcpy(trailer.data() + 28, version.data(), version.size());
    image.insert(image.end(), trailer.begin(), trailer.end());
    const std::string path = dir + "/camera-" + version + ".bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    return path;
}

TEST_F(SimCameraTest, UpgradeTakesTimeThenReenumeratesWithTheImagesVersion) {
    zv::Context context;
    ChangeLog log;
    context.setDeviceChangedCallback(log.callback());
    auto device = firstDevice(context);
    // 0x06A8 is 1704, the product id that the boot-mode camera reports in the recovery test below.
    const std::string path = writeImage(mRoot, 0x06A8, "V9.8.7");
    zv::sim::setUpgradeDuration(300ms);
    std::vector<int> progress;
    const auto begin = std::chrono::steady_clock::now();
    // The callback maps the done state to 100, so the last entry shows completion whatever percent
    // it carried.
    device->deviceUpgrade(path.c_str(), [&](ZVUpgradeState state, const char*, uint8_t percent) {
        progress.push_back(state == ZV_UPGRADE_STAT_DONE ? 100 : percent);
    }, false);
    // deviceUpgrade returns only after the configured 300 ms, so the elapsed time is checked right
    // after the call.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 300ms);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // The upgrade re-enumerates: a removal, then an addition carrying the image's version.
    ASSERT_TRUE(log.waitFor(2));
    const auto changes = log.changes();
    EXPECT_EQ(changes[0].removed, 1u);
    EXPECT_EQ(changes[1].added.size(), 1u);
    EXPECT_EQ(changes[1].addedFirmware, "V9.8.7");
    EXPECT_STREQ(firstDevice(context)->getDeviceInfo()->firmwareVersion(), "V9.8.7");
}

TEST_F(SimCameraTest, UpgradeRejectsMissingAndForeignImages) {
    zv::Context context;
    auto device = firstDevice(context);
    struct Case {
        std::string path;
        ZVExceptionType type;
    };
    // A missing file must give an I/O error, and an image with a different product id an invalid
    // value.
    const Case cases[] = {{mRoot + "/missing.bin", ZV_EXCEPTION_TYPE_IO},
                          {writeImage(mRoot, 0x06DA, "V1.1.8"), ZV_EXCEPTION_TYPE_INVALID_VALUE}};
    for (const auto& c : cases) {
        try {
            device->deviceUpgrade(c.path.c_str(), {}, false);
            ADD_FAILURE() << c.path << " accepted";
        } catch (const zv::Error& e) {
            EXPECT_EQ(e.getExceptionType(), c.type) << c.path;
        }
    }
    EXPECT_TRUE(zv::sim::attached());
}

TEST_F(SimCameraTest, BootModeCameraIsRecoveredWithTheWrittenRecoveryImage) {
    ASSERT_TRUE(zv::sim::writeRecoveryImages(mRoot + "/firmware"));
    // Boot mode is selected before the context is created; the device found is the boot device,
    // with no sensors.
    zv::sim::plugBootMode();
    zv::Context context;
    ChangeLog log;
    context.setDeviceChangedCallback(log.callback());
    auto device = firstDevice(context);
    auto info = device->getDeviceInfo();
    EXPECT_STREQ(info->name(), "BootDevice");
    EXPECT_EQ(info->pid(), 1704);
    EXPECT_EQ(device->getSensorList()->count(), 0u);
    // The upgrade is followed by an explicit reboot; the two notifications must then show one
    // removal and one addition with version V1.3.3.
    device->deviceUpgrade((mRoot + "/firmware/VI-Vuvi_Kestro_App_V1.3.3.bin").c_str(), {}, false);
    device->reboot();
    ASSERT_TRUE(log.waitFor(2));
    const auto changes = log.changes();
    EXPECT_EQ(changes[0].removed, 1u);
    EXPECT_TRUE(changes[0].removedDeparted);
    EXPECT_EQ(changes[1].added, std::vector<std::string>{"Kestro Pro"});
    EXPECT_EQ(changes[1].addedPid, 0x0C00);
    EXPECT_EQ(changes[1].addedFirmware, "V1.3.3");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log.changes().size(), 2u) << "reboot after an upgrade restarts once";
}

TEST_F(SimCameraTest, RebootLeavesAndComesBack) {
    zv::Context context;
    ChangeLog log;
    context.setDeviceChangedCallback(log.callback());
    // A reboot without an upgrade brings the camera back with its starting firmware, V1.3.1, the
    // version the identity record also reports.
    firstDevice(context)->reboot();
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(log.changes()[1].added, std::vector<std::string>{"Kestro Pro"});
    EXPECT_EQ(log.changes()[1].addedFirmware, "V1.3.1");
}

}  // namespace
