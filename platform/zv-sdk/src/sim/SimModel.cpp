// Camera models the simulator can attach: identity, sensors with their profiles, depth work modes.
#include "sim/SimModel.h"

namespace zv::sim {

namespace {

// Three full-scale ranges at each of two sample rates give six accel profiles. Both model families
// share this list and the gyro list below.
std::vector<ImuProfileDesc> accelProfiles() { return {{4, 100}, {8, 100}, {16, 100}, {4, 200}, {8, 200}, {16, 200}}; }
std::vector<ImuProfileDesc> gyroProfiles() { return {{1000, 100}, {2000, 100}, {1000, 200}, {2000, 200}}; }

// Sensor order is depth, IR, left IR, right IR, an optional color sensor, then accel and gyro.
// Passing false leaves out only the color sensor. Video sensors get an empty IMU list, and the two
// IMU sensors get an empty video list. The left and right IR sensors each get a copy of the same
// side-IR profile list.
std::vector<SensorDesc> kestroSensors(bool withColor) {
    std::vector<SensorDesc> sensors;
    sensors.push_back({ZV_SENSOR_DEPTH,
                       {{ZV_FMT_Y16, 640, 400, 30},
                        {ZV_FMT_Y16, 1280, 800, 15},
                        {ZV_FMT_Y14, 640, 400, 30},
                        {ZV_FMT_RLE, 640, 400, 30},
                        {ZV_FMT_MJPEG, 640, 400, 30}},
                       {}});
    sensors.push_back({ZV_SENSOR_IR, {{ZV_FMT_Y8, 640, 400, 30}, {ZV_FMT_Y16, 640, 400, 30}}, {}});
    const std::vector<VideoProfileDesc> sideIr = {{ZV_FMT_Y8, 1280, 800, 30},
                                                  {ZV_FMT_Y8, 640, 400, 30},
                                                  {ZV_FMT_Y10, 1280, 800, 30},
                                                  {ZV_FMT_Y16, 640, 400, 30}};
    sensors.push_back({ZV_SENSOR_IR_LEFT, sideIr, {}});
    sensors.push_back({ZV_SENSOR_IR_RIGHT, sideIr, {}});
    if (withColor) {
        sensors.push_back({ZV_SENSOR_COLOR,
                           {{ZV_FMT_MJPEG, 1280, 720, 30}, {ZV_FMT_MJPEG, 640, 480, 30}, {ZV_FMT_H264, 1280, 720, 30}},
                           {}});
    }
    sensors.push_back({ZV_SENSOR_ACCEL, {}, accelProfiles()});
    sensors.push_back({ZV_SENSOR_GYRO, {}, gyroProfiles()});
    return sensors;
}

std::vector<SensorDesc> vondelSensors() {
    std::vector<SensorDesc> sensors;
    sensors.push_back({ZV_SENSOR_DEPTH, {{ZV_FMT_Y16, 640, 400, 30}, {ZV_FMT_Y14, 640, 400, 30}}, {}});
    sensors.push_back({ZV_SENSOR_IR, {{ZV_FMT_Y8, 640, 400, 30}}, {}});
    const std::vector<VideoProfileDesc> sideIr = {{ZV_FMT_Y8, 1280, 800, 30}, {ZV_FMT_Y8, 640, 400, 30}};
    sensors.push_back({ZV_SENSOR_IR_LEFT, sideIr, {}});
    sensors.push_back({ZV_SENSOR_IR_RIGHT, sideIr, {}});
    sensors.push_back({ZV_SENSOR_COLOR, {{ZV_FMT_MJPEG, 1280, 720, 30}, {ZV_FMT_MJPEG, 640, 480, 30}}, {}});
    sensors.push_back({ZV_SENSOR_ACCEL, {}, accelProfiles()});
    sensors.push_back({ZV_SENSOR_GYRO, {}, gyroProfiles()});
    return sensors;
}

// The list is a function-local static, so it is built once and then handed to every kestro-based
// model by copy.
const std::vector<std::string>& kestroModes() {
    static const std::vector<std::string> modes = {"Balanced Default", "Dense Close Range", "Sparse Long Range",
                                                   "Firmware Default"};
    return modes;
}

// All three kestro keys share pid, serial and firmware. They differ only in name, in whether a
// color sensor is present, and in the starting depth mode that byName may override.
SimModel kestro(const std::string& key, const std::string& name, bool withColor) {
    SimModel m;
    m.key = key;
    m.name = name;
    m.pid = 0x0C00;
    m.serial = "KP0C00A7105519Q3";
    m.firmware = "V1.3.1";
    m.sensors = kestroSensors(withColor);
    m.depthModes = kestroModes();
    m.currentDepthMode = "Balanced Default";
    return m;
}

// The pid 0x06DA here is the id that modelForImage maps back to "vondel", and it is the product id
// of the second recovery image.
SimModel vondel() {
    SimModel m;
    m.key = "vondel";
    m.name = "Vondel S";
    m.pid = 0x06DA;
    m.serial = "VD06DA0017B30226";
    m.firmware = "V1.1.6";
    m.sensors = vondelSensors();
    m.depthModes = {"Vondel Default", "Vondel Fine Detail"};
    m.currentDepthMode = "Vondel Default";
    return m;
}

// The boot model has no sensors and no depth modes. It reuses the kestro serial and differs from
// it in pid, firmware and bootMode.
SimModel boot() {
    SimModel m;
    m.key = "boot";
    m.name = "BootDevice";
    m.pid = SimModel::kBootProductId;
    m.serial = "KP0C00A7105519Q3";
    m.firmware = "BL-0.9.2";
    m.bootMode = true;
    return m;
}

}  // namespace

// Every call builds a fresh model by value. "fwdefault" starts from the color kestro model and
// sets its current depth mode to "Firmware Default", the last entry of the kestro mode list.
std::optional<SimModel> SimModel::byName(const std::string& key) {
    if (key == "default") {
        return kestro("default", "Kestro Pro", true);
    }
    if (key == "nocolor") {
        return kestro("nocolor", "Kestro Pro M", false);
    }
    if (key == "fwdefault") {
        SimModel m = kestro("fwdefault", "Kestro Pro", true);
        m.currentDepthMode = "Firmware Default";
        return m;
    }
    if (key == "vondel") {
        return vondel();
    }
    if (key == "boot") {
        return boot();
    }
    return std::nullopt;
}

// The list includes "none", which byName does not match, so selecting it leaves no model to
// attach.
std::vector<std::string> SimModel::names() { return {"default", "vondel", "nocolor", "fwdefault", "boot", "none"}; }

// Only 0x06DA selects the vondel model, and any other id falls back to "default". For example, an
// image carrying kBootProductId yields "default".
std::string SimModel::modelForImage(int productId) { return productId == 0x06DA ? "vondel" : "default"; }

}  // namespace zv::sim
