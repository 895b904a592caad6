// Enumeration of the simulated camera: models, device information, sensors and their profile lists.
#include <set>

#include "FrameSink.h"
#include "common/SimTestEnv.h"

// The simulated camera's own tests use the shared environment as is.
using SimCameraTest = SimTestEnv;

namespace {

// Without setModel the environment gives the default model: one device, so index 1 is out of range
// and throws.
TEST_F(SimCameraTest, DefaultCameraReportsItsIdentity) {
    zv::Context context;
    auto list = context.queryDeviceList();
    ASSERT_EQ(list->deviceCount(), 1u);
    auto info = list->getDevice(0)->getDeviceInfo();
    EXPECT_STREQ(info->name(), "Kestro Pro");
    EXPECT_EQ(info->pid(), 0x0C00);
    EXPECT_GT(info->vid(), 0);
    EXPECT_GE(std::string(info->serialNumber()).size(), 16u);
    EXPECT_STREQ(info->firmwareVersion(), "V1.3.1");
    EXPECT_STREQ(info->connectionType(), "USB3.0");
    EXPECT_THROW(list->getDevice(1), zv::Error);
}

// An empty depthMode means getCurrentDepthWorkMode is expected to throw for that model.
struct ModelCase {
    std::string model;
    uint32_t devices;
    std::string name;
    int pid;
    bool color;
    std::string depthMode;
};

class SimModelTest : public SimCameraTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(SimModelTest, EnumeratesAsTheModel) {
    const ModelCase c = GetParam();
    zv::sim::setModel(c.model);
    zv::Context context;
    auto list = context.queryDeviceList();
    ASSERT_EQ(list->deviceCount(), c.devices);
    // With no devices, getDevice(0) would throw, so the zero-device case stops once the count has
    // been checked.
    if (c.devices == 0) {
        return;
    }
    auto device = list->getDevice(0);
    EXPECT_STREQ(device->getDeviceInfo()->name(), c.name.c_str());
    EXPECT_EQ(device->getDeviceInfo()->pid(), c.pid);
    bool color = false;
    auto sensors = device->getSensorList();
    // Colour support is taken from whether any sensor reports the colour type, not from the
    // model's name.
    for (uint32_t i = 0; i < sensors->count(); ++i) {
        color |= sensors->getSensor(i)->type() == ZV_SENSOR_COLOR;
    }
    EXPECT_EQ(color, c.color);
    if (c.depthMode.empty()) {
        EXPECT_THROW(device->getCurrentDepthWorkMode(), zv::Error);
    } else {
        EXPECT_STREQ(device->getCurrentDepthWorkMode().name, c.depthMode.c_str());
    }
}

// nocolor keeps the default pid and depth mode but drops the colour sensor; boot has neither
// colour nor a depth work mode; none enumerates nothing.
INSTANTIATE_TEST_SUITE_P(Models, SimModelTest,
                         ::testing::Values(ModelCase{"default", 1, "Kestro Pro", 0x0C00, true, "Balanced Default"},
                                           ModelCase{"vondel", 1, "Vondel S", 0x06DA, true, "Vondel Default"},
                                           ModelCase{"nocolor", 1, "Kestro Pro M", 0x0C00, false, "Balanced Default"},
                                           ModelCase{"fwdefault", 1, "Kestro Pro", 0x0C00, true, "Firmware Default"},
                                           ModelCase{"boot", 1, "BootDevice", 1704, false, ""},
                                           ModelCase{"none", 0, "", 0, false, ""}));

// An unknown model name throws at setModel, rather than leaving some other model in place.
TEST_F(SimCameraTest, UnknownModelIsRefused) { EXPECT_THROW(zv::sim::setModel("kestro-9000"), zv::Error); }

using ProfileKey = std::tuple<int, int, int, int, int>;  // sensor, format, width, height, fps

// Video profiles are gathered as keys; IMU profiles only need a positive range and rate, and
// record which sensor types carry them.
TEST_F(SimCameraTest, DefaultCameraOffersTheVideoProfiles) {
    zv::Context context;
    auto sensors = firstDevice(context)->getSensorList();
    std::set<ProfileKey> offered;
    std::set<int> imuSensors;
    for (uint32_t i = 0; i < sensors->count(); ++i) {
        auto sensor = sensors->getSensor(i);
        auto profiles = sensor->getStreamProfileList();
        for (uint32_t p = 0; p < profiles->count(); ++p) {
            auto profile = profiles->getProfile(p);
            if (auto video = profile->as<zv::VideoStreamProfile>()) {
                offered.insert({sensor->type(), video->format(), static_cast<int>(video->width()),
                                static_cast<int>(video->height()), static_cast<int>(video->fps())});
            } else if (auto accel = profile->as<zv::AccelStreamProfile>()) {
                EXPECT_GT(accel->fullScaleRange(), 0u);
                EXPECT_GT(accel->sampleRate(), 0u);
                imuSensors.insert(sensor->type());
            } else if (auto gyro = profile->as<zv::GyroStreamProfile>()) {
                EXPECT_GT(gyro->sampleRate(), 0u);
                imuSensors.insert(sensor->type());
            }
        }
        // Asking for the index one past the last profile must throw.
        EXPECT_THROW(profiles->getProfile(profiles->count()), zv::Error);
    }
    // Only presence is checked, so a model may offer more profiles than these.
    const ProfileKey required[] = {
        {2, 5, 1280, 720, 30}, {2, 5, 640, 480, 30},  {2, 6, 1280, 720, 30}, {3, 8, 640, 400, 30},
        {3, 8, 1280, 800, 15}, {3, 24, 640, 400, 30}, {3, 21, 640, 400, 30}, {3, 5, 640, 400, 30},
        {1, 9, 640, 400, 30},  {1, 8, 640, 400, 30},  {6, 9, 1280, 800, 30}, {6, 9, 640, 400, 30},
        {6, 10, 1280, 800, 30}, {6, 8, 640, 400, 30}, {7, 9, 1280, 800, 30}, {7, 9, 640, 400, 30},
        {7, 10, 1280, 800, 30}, {7, 8, 640, 400, 30}};
    for (const auto& key : required) {
        // The failure message shows only sensor, format and width.
        EXPECT_TRUE(offered.count(key)) << std::get<0>(key) << " " << std::get<1>(key) << " " << std::get<2>(key);
    }
    // The IMU profiles must come from exactly the accelerometer and gyroscope sensors.
    EXPECT_EQ(imuSensors, (std::set<int>{ZV_SENSOR_ACCEL, ZV_SENSOR_GYRO}));
}

// All four of width, height, format and fps must match; any single difference yields an empty
// pointer rather than the nearest profile.
TEST_F(SimCameraTest, ProfileLookupIsExactAndEmptyWithoutAMatch) {
    zv::Context context;
    auto profiles = firstDevice(context)->getSensor(ZV_SENSOR_DEPTH)->getStreamProfileList();
    EXPECT_TRUE(profiles->getVideoStreamProfile(640, 400, ZV_FMT_Y16, 30));
    EXPECT_FALSE(profiles->getVideoStreamProfile(640, 400, ZV_FMT_Y16, 15));
    EXPECT_FALSE(profiles->getVideoStreamProfile(640, 480, ZV_FMT_Y16, 30));
    EXPECT_FALSE(profiles->getVideoStreamProfile(640, 400, ZV_FMT_Y8, 30));
}

struct MissingSensorCase {
    std::string model;
    ZVSensorType type;
    bool hasDepth;  // a present type still yields its sensor
};

class SimMissingSensorTest : public SimCameraTest, public ::testing::WithParamInterface<MissingSensorCase> {};

TEST_P(SimMissingSensorTest, GetSensorOfAnAbsentTypeIsEmpty) {
    const MissingSensorCase c = GetParam();
    zv::sim::setModel(c.model);
    zv::Context context;
    auto device = firstDevice(context);
    ASSERT_TRUE(device);
    // An absent sensor type yields nullptr rather than an exception.
    EXPECT_EQ(device->getSensor(c.type), nullptr);
    EXPECT_EQ(device->getSensor(ZV_SENSOR_DEPTH) != nullptr, c.hasDepth);
}

INSTANTIATE_TEST_SUITE_P(Models, SimMissingSensorTest,
                         ::testing::Values(MissingSensorCase{"nocolor", ZV_SENSOR_COLOR, true},
                                           MissingSensorCase{"boot", ZV_SENSOR_IR, false},
                                           MissingSensorCase{"default", ZV_SENSOR_UNKNOWN, true}),
                         [](const ::testing::TestParamInfo<MissingSensorCase>& c) { return c.param.model; });

TEST_F(SimCameraTest, StartRefusesProfilesOfOtherSensorsAndImuSensors) {
    zv::Context context;
    auto device = firstDevice(context);
    auto colorProfile =
        device->getSensor(ZV_SENSOR_COLOR)->getStreamProfileList()->getVideoStreamProfile(640, 480, ZV_FMT_MJPEG, 30);
    auto noop = [](std::shared_ptr<zv::Frame>) {};
    // A sensor refuses a profile that belongs to another sensor.
    EXPECT_THROW(device->getSensor(ZV_SENSOR_DEPTH)->start(colorProfile, noop), zv::Error);
    auto accel = device->getSensor(ZV_SENSOR_ACCEL);
    // The accelerometer refuses to start even with its own first profile.
    EXPECT_THROW(accel->start(accel->getStreamProfileList()->getProfile(0), noop), zv::Error);
}

}  // namespace
