// The SDK's device handle over one enumeration of the simulated camera.
#include "zv/Device.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "sim/ErrorThrower.h"
#include "sim/SimBus.h"
#include "sim/SimCamera.h"

namespace zv {

namespace {

using Kind = sim::PropertyStore::Kind;

// Injected faults first, then the camera must still be on the bus.
void enter(const sim::SimCamera& camera, const std::string& operation) {
    const std::string function = "Device::" + operation;
    sim::SimBus::instance()->checkFault(operation, function);
    camera.requireAttached(function);
}

template <typename Range>
Range toRange(const sim::PropertyStore::Value& v) {
    using T = decltype(Range::cur);
    return Range{static_cast<T>(v.cur), static_cast<T>(v.max), static_cast<T>(v.min), static_cast<T>(v.step),
                 static_cast<T>(v.def)};
}

}  // namespace

Device::Device(std::shared_ptr<sim::SimCamera> impl) : impl_(std::move(impl)) {}

Device::~Device() = default;

std::shared_ptr<DeviceInfo> Device::getDeviceInfo() {
    sim::SimBus::instance()->checkFault("getDeviceInfo", "Device::getDeviceInfo");
    return impl_->info();
}

std::shared_ptr<SensorList> Device::getSensorList() {
    sim::SimBus::instance()->checkFault("getSensorList", "Device::getSensorList");
    std::vector<std::shared_ptr<Sensor>> sensors;
    for (const auto& s : impl_->sensors()) {
        sensors.push_back(std::make_shared<Sensor>(s));
    }
    return std::make_shared<SensorList>(std::move(sensors));
}

std::shared_ptr<Sensor> Device::getSensor(ZVSensorType type) {
    sim::SimBus::instance()->checkFault("getSensor", "Device::getSensor");
    auto sensor = impl_->sensor(type);
    if (!sensor) {
        sim::ErrorThrower::unsupported("Device::getSensor", "sensorType=" + std::to_string(type));
    }
    return std::make_shared<Sensor>(sensor);
}

ZVDepthWorkMode Device::getCurrentDepthWorkMode() {
    enter(*impl_, "getCurrentDepthWorkMode");
    return impl_->currentDepthMode();
}

void Device::switchDepthWorkMode(const char* modeName) {
    enter(*impl_, "switchDepthWorkMode");
    if (modeName == nullptr) {
        sim::ErrorThrower::invalid("Device::switchDepthWorkMode", "", "no mode name");
    }
    impl_->switchDepthMode(modeName);
}

bool Device::isPropertySupported(ZVPropertyID id, ZVPermissionType permission) {
    enter(*impl_, "isPropertySupported");
    return impl_->isPropertySupported(id, permission);
}

void Device::setBoolProperty(ZVPropertyID id, bool value) {
    enter(*impl_, "setBoolProperty");
    impl_->properties().set(id, Kind::Bool, value ? 1 : 0, "Device::setBoolProperty");
}

bool Device::getBoolProperty(ZVPropertyID id) {
    enter(*impl_, "getBoolProperty");
    return impl_->properties().get(id, Kind::Bool, "Device::getBoolProperty") != 0;
}

void Device::setIntProperty(ZVPropertyID id, int32_t value) {
    enter(*impl_, "setIntProperty");
    impl_->setIntProperty(id, value);
}

int32_t Device::getIntProperty(ZVPropertyID id) {
    enter(*impl_, "getIntProperty");
    return impl_->getIntProperty(id);
}

void Device::setFloatProperty(ZVPropertyID id, float value) {
    enter(*impl_, "setFloatProperty");
    impl_->properties().set(id, Kind::Float, value, "Device::setFloatProperty");
}

float Device::getFloatProperty(ZVPropertyID id) {
    enter(*impl_, "getFloatProperty");
    return static_cast<float>(impl_->properties().get(id, Kind::Float, "Device::getFloatProperty"));
}

ZVBoolPropertyRange Device::getBoolPropertyRange(ZVPropertyID id) {
    enter(*impl_, "getBoolPropertyRange");
    return toRange<ZVBoolPropertyRange>(impl_->properties().range(id, Kind::Bool, "Device::getBoolPropertyRange"));
}

ZVIntPropertyRange Device::getIntPropertyRange(ZVPropertyID id) {
    enter(*impl_, "getIntPropertyRange");
    return toRange<ZVIntPropertyRange>(impl_->properties().range(id, Kind::Int, "Device::getIntPropertyRange"));
}

ZVFloatPropertyRange Device::getFloatPropertyRange(ZVPropertyID id) {
    enter(*impl_, "getFloatPropertyRange");
    return toRange<ZVFloatPropertyRange>(impl_->properties().range(id, Kind::Float, "Device::getFloatPropertyRange"));
}

void Device::getStructuredData(ZVPropertyID id, uint8_t* data, uint32_t* dataSize) {
    enter(*impl_, "getStructuredData");
    if (data == nullptr || dataSize == nullptr) {
        sim::ErrorThrower::invalid("Device::getStructuredData", "", "no buffer");
    }
    const std::vector<uint8_t> bytes = impl_->structuredData(id);
    // *dataSize is the buffer's capacity when non-zero; 0 means "large enough for any record".
    const auto n = *dataSize == 0 ? static_cast<uint32_t>(bytes.size())
                                  : std::min(*dataSize, static_cast<uint32_t>(bytes.size()));
    std::memcpy(data, bytes.data(), n);
    *dataSize = n;
}

void Device::setStructuredData(ZVPropertyID id, const uint8_t* data, uint32_t dataSize) {
    enter(*impl_, "setStructuredData");
    impl_->setStructuredData(id, data, dataSize);
}

void Device::getRawData(ZVPropertyID id, RawDataCallback callback, bool /*async*/) {
    enter(*impl_, "getRawData");
    if (!callback) {
        sim::ErrorThrower::invalid("Device::getRawData", "", "no callback");
    }
    impl_->rawData(id, callback);
}

int Device::sendData(const uint8_t* data, uint32_t dataLen) {
    enter(*impl_, "sendData");
    return impl_->sendData(data, dataLen);
}

int Device::recvData(uint8_t* data, uint32_t* dataLen) {
    enter(*impl_, "recvData");
    return impl_->recvData(data, dataLen);
}

void Device::setImuDataCallback(ImuDataCallback callback) {
    enter(*impl_, "setImuDataCallback");
    impl_->setImuCallback(std::move(callback));
}

std::shared_ptr<CameraParamList> Device::getCalibrationCameraParamList() {
    enter(*impl_, "getCalibrationCameraParamList");
    return std::make_shared<CameraParamList>(impl_->cameraParams());
}

int32_t Device::getTrevlinIRFrameLightType(ZVSensorType type) {
    enter(*impl_, "getTrevlinIRFrameLightType");
    return impl_->lightType(type);
}

void Device::setTrevlinIRFrameLightType(ZVSensorType type, int32_t value) {
    enter(*impl_, "setTrevlinIRFrameLightType");
    impl_->setLightType(type, value);
}

void Device::deviceUpgrade(const char* filePath, UpgradeCallback callback, bool async) {
    enter(*impl_, "deviceUpgrade");
    if (async) {
        sim::ErrorThrower::raise("Device::deviceUpgrade", "async", "only synchronous upgrades are supported",
                                 ZV_EXCEPTION_TYPE_NOT_IMPLEMENTED);
    }
    impl_->upgrade(filePath == nullptr ? "" : filePath, callback);
    sim::SimBus::instance()->upgraded(impl_);
}

void Device::reboot() {
    enter(*impl_, "reboot");
    sim::SimBus::instance()->reboot(impl_);
}

}  // namespace zv
