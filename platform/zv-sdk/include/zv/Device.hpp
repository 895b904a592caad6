// The camera device: information, sensors, properties, pass-through commands, upgrade.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zv/Sensor.hpp"
#include "zv/ZvTypes.h"

namespace zv {

class DeviceInfo {
public:
    DeviceInfo(std::string name, int pid, int vid, std::string serialNumber, std::string firmwareVersion,
               std::string connectionType)
        : name_(std::move(name)), pid_(pid), vid_(vid), serial_(std::move(serialNumber)),
          firmware_(std::move(firmwareVersion)), connection_(std::move(connectionType)) {}

    const char* name() const { return name_.c_str(); }
    int pid() const { return pid_; }
    int vid() const { return vid_; }
    const char* serialNumber() const { return serial_.c_str(); }
    const char* firmwareVersion() const { return firmware_.c_str(); }
    const char* connectionType() const { return connection_.c_str(); }

private:
    std::string name_;
    int pid_;
    int vid_;
    std::string serial_;
    std::string firmware_;
    std::string connection_;
};

class CameraParamList {
public:
    explicit CameraParamList(std::vector<ZVCameraParam> params) : params_(std::move(params)) {}

    uint32_t count() const { return static_cast<uint32_t>(params_.size()); }
    ZVCameraParam getCameraParam(uint32_t index) const;

private:
    std::vector<ZVCameraParam> params_;
};

using RawDataCallback = std::function<void(ZVDataTranState state, ZVDataChunk* chunk)>;
using ImuDataCallback = std::function<void(uint8_t* data, unsigned int length)>;
using UpgradeCallback = std::function<void(ZVUpgradeState state, const char* message, uint8_t percent)>;

// Every operation of a device whose camera has been unplugged throws zv::Error of type camera
// disconnected; a camera that comes back is a new device.
class Device {
public:
    // The camera behind the handle, defined by the SDK library.
    class Impl;
    explicit Device(std::shared_ptr<Impl> impl);
    ~Device();

    std::shared_ptr<DeviceInfo> getDeviceInfo();
    std::shared_ptr<SensorList> getSensorList();
    // Empty when the camera has no sensor of this type.
    std::shared_ptr<Sensor> getSensor(ZVSensorType type);

    ZVDepthWorkMode getCurrentDepthWorkMode();
    void switchDepthWorkMode(const char* modeName);

    bool isPropertySupported(ZVPropertyID id, ZVPermissionType permission);
    void setBoolProperty(ZVPropertyID id, bool value);
    bool getBoolProperty(ZVPropertyID id);
    void setIntProperty(ZVPropertyID id, int32_t value);
    int32_t getIntProperty(ZVPropertyID id);
    void setFloatProperty(ZVPropertyID id, float value);
    float getFloatProperty(ZVPropertyID id);
    ZVBoolPropertyRange getBoolPropertyRange(ZVPropertyID id);
    ZVIntPropertyRange getIntPropertyRange(ZVPropertyID id);
    ZVFloatPropertyRange getFloatPropertyRange(ZVPropertyID id);
    // dataSize: in, the capacity of data; out, the record's length. Nothing is written past the
    // capacity: a record longer than it throws zv::Error (invalid value) and leaves data alone.
    void getStructuredData(ZVPropertyID id, uint8_t* data, uint32_t& dataSize);
    void setStructuredData(ZVPropertyID id, const uint8_t* data, uint32_t dataSize);
    // Delivers the data in chunks (state 0), then one call with state done.
    void getRawData(ZVPropertyID id, RawDataCallback callback, bool async);

    // Pass-through of a control request to the camera; 0 on success.
    int sendData(const uint8_t* data, uint32_t dataLen);
    // dataLen: in, the capacity of data; out, the reply's length. A longer reply is cut to the
    // capacity; -1 when nothing is pending or the capacity cannot hold a reply header and status.
    int recvData(uint8_t* data, uint32_t& dataLen);

    void setImuDataCallback(ImuDataCallback callback);
    std::shared_ptr<CameraParamList> getCalibrationCameraParamList();
    int32_t getTrevlinIRFrameLightType(ZVSensorType type);
    void setTrevlinIRFrameLightType(ZVSensorType type, int32_t value);

    // Returns when the upgrade is over; throws on failure. The camera then re-enumerates.
    void deviceUpgrade(const char* filePath, UpgradeCallback callback, bool async);
    void reboot();

private:
    std::shared_ptr<Impl> impl_;
};

class DeviceList {
public:
    // The cameras of the list, defined by the SDK library.
    class Impl;
    explicit DeviceList(std::shared_ptr<Impl> impl);
    ~DeviceList();

    uint32_t deviceCount() const;
    // Throws zv::Error for an index out of range.
    std::shared_ptr<Device> getDevice(uint32_t index) const;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace zv
