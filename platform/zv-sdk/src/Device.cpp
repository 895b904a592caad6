// The SDK's device handle over one enumeration of the simulated camera.
#include "zv/Device.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "DeviceImpl.h"
#include "SensorImpl.h"
#include "sim/ErrorThrower.h"
#include "sim/SimBus.h"
#include "sim/SimCamera.h"

namespace zv {

namespace {

using Kind = sim::PropertyStore::Kind;

// Injected faults first, then the camera must still be on the bus.
void enter(const sim::SimCamera& camera, const std::string& operation) {
    // The fault check runs before the attachment check, so an injected fault for this operation is
    // reported even on a detached camera; checkFault gets both the bare operation name and the
    // "Device::" name.
    const std::string function = "Device::" + operation;
    sim::SimBus::instance()->checkFault(operation, function);
    camera.requireAttached(function);
}

template <typename Range>
Range toRange(const sim::PropertyStore::Value& v) {
    using T = decltype(Range::cur);
    // The range is filled positionally as cur, max, min, step, def, each cast to the type of
    // Range::cur; for the bool range any nonzero stored value becomes true.
    return Range{static_cast<T>(v.cur), static_cast<T>(v.max), static_cast<T>(v.min), static_cast<T>(v.step),
                 static_cast<T>(v.def)};
}

}  // namespace

Device::Device(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Device::~Device() = default;

std::shared_ptr<DeviceInfo> Device::getDeviceInfo() {
    enter(impl_->camera(), "getDeviceInfo");
    return impl_->camera().info();
}

std::shared_ptr<SensorList> Device::getSensorList() {
    enter(impl_->camera(), "getSensorList");
    std::vector<std::shared_ptr<Sensor>> sensors;
    // Each call wraps every simulated sensor in a new Sensor handle, so two lists from the same
    // device hold different handles over the same sensors.
    for (const auto& s : impl_->camera().sensors()) {
        sensors.push_back(Sensor::Impl::wrap(s));
    }
    return std::make_shared<SensorList>(std::move(sensors));
}

std::shared_ptr<Sensor> Device::getSensor(ZVSensorType type) {
    enter(impl_->camera(), "getSensor");
    auto sensor = impl_->camera().sensor(type);
    // A sensor type the camera lacks gives a null pointer rather than an error.
    return sensor ? Sensor::Impl::wrap(std::move(sensor)) : nullptr;
}

ZVDepthWorkMode Device::getCurrentDepthWorkMode() {
    enter(impl_->camera(), "getCurrentDepthWorkMode");
    return impl_->camera().currentDepthMode();
}

void Device::switchDepthWorkMode(const char* modeName) {
    enter(impl_->camera(), "switchDepthWorkMode");
    // The null check comes after enter, so a fault or a detached camera is reported before a
    // missing name.
    if (modeName == nullptr) {
        sim::ErrorThrower::invalid("Device::switchDepthWorkMode", "", "no mode name");
    }
    impl_->camera().switchDepthMode(modeName);
}

bool Device::isPropertySupported(ZVPropertyID id, ZVPermissionType permission) {
    enter(impl_->camera(), "isPropertySupported");
    return impl_->camera().isPropertySupported(id, permission);
}

void Device::setBoolProperty(ZVPropertyID id, bool value) {
    enter(impl_->camera(), "setBoolProperty");
    // Bools are stored as 1 or 0 and read back as true for any nonzero value.
    impl_->camera().properties().set(id, Kind::Bool, value ? 1 : 0, "Device::setBoolProperty");
}

bool Device::getBoolProperty(ZVPropertyID id) {
    enter(impl_->camera(), "getBoolProperty");
    return impl_->camera().properties().get(id, Kind::Bool, "Device::getBoolProperty") != 0;
}

void Device::setIntProperty(ZVPropertyID id, int32_t value) {
    enter(impl_->camera(), "setIntProperty");
    // Int properties go through the camera rather than straight to the property store, unlike the
    // bool and float ones.
    impl_->camera().setIntProperty(id, value);
}

int32_t Device::getIntProperty(ZVPropertyID id) {
    enter(impl_->camera(), "getIntProperty");
    return impl_->camera().getIntProperty(id);
}

void Device::setFloatProperty(ZVPropertyID id, float value) {
    enter(impl_->camera(), "setFloatProperty");
    impl_->camera().properties().set(id, Kind::Float, value, "Device::setFloatProperty");
}

float Device::getFloatProperty(ZVPropertyID id) {
    enter(impl_->camera(), "getFloatProperty");
    // The stored value is narrowed to float on the way out.
    return static_cast<float>(impl_->camera().properties().get(id, Kind::Float, "Device::getFloatProperty"));
}

ZVBoolPropertyRange Device::getBoolPropertyRange(ZVPropertyID id) {
    enter(impl_->camera(), "getBoolPropertyRange");
    return toRange<ZVBoolPropertyRange>(impl_->camera().properties().range(id, Kind::Bool, "Device::getBoolPropertyRange"));
}

ZVIntPropertyRange Device::getIntPropertyRange(ZVPropertyID id) {
    enter(impl_->camera(), "getIntPropertyRange");
    return toRange<ZVIntPropertyRange>(impl_->camera().properties().range(id, Kind::Int, "Device::getIntPropertyRange"));
}

ZVFloatPropertyRange Device::getFloatPropertyRange(ZVPropertyID id) {
    enter(impl_->camera(), "getFloatPropertyRange");
    return toRange<ZVFloatPropertyRange>(impl_->camera().properties().range(id, Kind::Float, "Device::getFloatPropertyRange"));
}

void Device::getStructuredData(ZVPropertyID id, uint8_t* data, uint32_t& dataSize) {
    enter(impl_->camera(), "getStructuredData");
    // dataSize is in-out: on entry the capacity of data, on success the number of bytes written.
    if (data == nullptr) {
        sim::ErrorThrower::invalid("Device::getStructuredData", "", "no buffer");
    }
    const std::vector<uint8_t> bytes = impl_->camera().structuredData(id);
    const auto size = static_cast<uint32_t>(bytes.size());
    // Never cut: a cut record would pass for a whole one. The error names the size needed.
    if (size > dataSize) {
        sim::ErrorThrower::invalid("Device::getStructuredData", "dataSize=" + std::to_string(dataSize),
                                   "buffer too small: the record has " + std::to_string(size) + " bytes");
    }
    std::memcpy(data, bytes.data(), size);
    // Example: a 24-byte record into a 32-byte buffer copies 24 bytes and sets dataSize to 24;
    // into a 16-byte buffer it throws and leaves dataSize at 16.
    dataSize = size;
}

void Device::setStructuredData(ZVPropertyID id, const uint8_t* data, uint32_t dataSize) {
    enter(impl_->camera(), "setStructuredData");
    impl_->camera().setStructuredData(id, data, dataSize);
}

void Device::getRawData(ZVPropertyID id, RawDataCallback callback, bool /*async*/) {
    enter(impl_->camera(), "getRawData");
    // The async flag is not read; a callback is required and is handed to the camera as is.
    if (!callback) {
        sim::ErrorThrower::invalid("Device::getRawData", "", "no callback");
    }
    impl_->camera().rawData(id, callback);
}

int Device::sendData(const uint8_t* data, uint32_t dataLen) {
    enter(impl_->camera(), "sendData");
    // The camera's return code is passed back unchanged, as in recvData.
    return impl_->camera().sendData(data, dataLen);
}

int Device::recvData(uint8_t* data, uint32_t& dataLen) {
    enter(impl_->camera(), "recvData");
    return impl_->camera().recvData(data, dataLen);
}

void Device::setImuDataCallback(ImuDataCallback callback) {
    enter(impl_->camera(), "setImuDataCallback");
    impl_->camera().setImuCallback(std::move(callback));
}

std::shared_ptr<CameraParamList> Device::getCalibrationCameraParamList() {
    enter(impl_->camera(), "getCalibrationCameraParamList");
    // Each call returns a new list built from the camera's current calibration records.
    return std::make_shared<CameraParamList>(impl_->camera().cameraParams());
}

int32_t Device::getTrevlinIRFrameLightType(ZVSensorType type) {
    enter(impl_->camera(), "getTrevlinIRFrameLightType");
    return impl_->camera().lightType(type);
}

void Device::setTrevlinIRFrameLightType(ZVSensorType type, int32_t value) {
    enter(impl_->camera(), "setTrevlinIRFrameLightType");
    impl_->camera().setLightType(type, value);
}

void Device::deviceUpgrade(const char* filePath, UpgradeCallback callback, bool async) {
    enter(impl_->camera(), "deviceUpgrade");
    // Only synchronous upgrades run; an async request throws a not-implemented error before the
    // camera is touched.
    if (async) {
        sim::ErrorThrower::raise("Device::deviceUpgrade", "async", "only synchronous upgrades are supported",
                                 ZV_EXCEPTION_TYPE_NOT_IMPLEMENTED);
    }
    // A null path is passed on as an empty string rather than dereferenced.
    impl_->camera().upgrade(filePath == nullptr ? "" : filePath, callback);
    // The bus is told only after upgrade returns, so an upgrade that throws never reaches the bus.
    sim::SimBus::instance()->upgraded(impl_->cameraPtr());
}

void Device::reboot() {
    enter(impl_->camera(), "reboot");
    // Reboot goes through the bus with the shared camera pointer, not through the camera itself.
    sim::SimBus::instance()->reboot(impl_->cameraPtr());
}

}  // namespace zv
