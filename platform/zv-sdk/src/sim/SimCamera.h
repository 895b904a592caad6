// One enumeration of a simulated camera: identity, sensors, properties, pass-through, IMU, upgrade.
// A camera that leaves the bus is never reused; its objects then fail with "camera disconnected".
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/CameraStatus.h"
#include "sim/ControlResponder.h"
#include "sim/ImuStreamer.h"
#include "sim/PropertyStore.h"
#include "sim/SimModel.h"
#include "sim/SimSensor.h"
#include "zv/Device.hpp"

namespace zv::sim {

// What the camera comes back as after it restarts.
struct RestartPlan {
    std::string modelKey;
    std::string firmware;
};

class SimCamera {
public:
    static constexpr int32_t kDepthModeId = 1043;
    static constexpr int32_t kIdentityId = 1000;
    static constexpr int32_t kFrameRateId = 207;

    SimCamera(SimModel model, std::string firmware);
    ~SimCamera();
    SimCamera(const SimCamera&) = delete;
    SimCamera& operator=(const SimCamera&) = delete;

    const SimModel& model() const { return model_; }
    const std::string& firmware() const { return firmware_; }
    std::shared_ptr<DeviceInfo> info() const;
    const std::vector<std::shared_ptr<SimSensor>>& sensors() const { return sensors_; }
    std::shared_ptr<SimSensor> sensor(ZVSensorType type) const;

    bool attached() const { return status_->attached; }
    void requireAttached(const std::string& function) const;
    // Marks the camera gone (cheap, callable under the bus lock); haltStreams then joins its threads.
    void markDetached();
    void haltStreams();

    PropertyStore& properties() { return properties_; }
    bool isPropertySupported(int32_t id, ZVPermissionType permission) const;
    int32_t getIntProperty(int32_t id);
    void setIntProperty(int32_t id, int32_t value);
    std::vector<uint8_t> structuredData(int32_t id);
    void setStructuredData(int32_t id, const uint8_t* data, uint32_t size);
    void rawData(int32_t id, const RawDataCallback& callback);

    ZVDepthWorkMode currentDepthMode();
    void switchDepthMode(const std::string& name);

    // A pass-through depth work-mode set (opcode 28, property 1043) also switches the mode.
    int sendData(const uint8_t* data, uint32_t length);
    int recvData(uint8_t* data, uint32_t& length) { return control_.receive(data, length); }
    void setImuCallback(ImuDataCallback callback);
    std::vector<ZVCameraParam> cameraParams() const;
    int32_t lightType(ZVSensorType type) const;
    void setLightType(ZVSensorType type, int32_t value);

    // Validates the image, takes the bus's upgrade duration and returns what the camera restarts as.
    RestartPlan upgrade(const std::string& path, const UpgradeCallback& callback);
    // The plan of a finished upgrade, or a plain restart into the same model and firmware.
    RestartPlan restartPlan() const;

private:
    void checkImage(const std::string& path, int& imageProductId, std::string& version) const;
    void waitUpgrade(const UpgradeCallback& callback);
    std::vector<uint8_t> identityRecord() const;
    std::vector<uint8_t> rawBytes(int32_t id) const;
    std::string depthModeName();

    const SimModel model_;
    const std::string firmware_;
    std::shared_ptr<CameraStatus> status_;
    std::vector<std::shared_ptr<SimSensor>> sensors_;
    PropertyStore properties_;
    ControlResponder control_;

    mutable std::mutex mutex_;
    std::condition_variable departed_;
    std::string depthMode_;                 // guarded by mutex_
    bool upgrading_ = false;                // guarded by mutex_
    std::optional<RestartPlan> pending_;    // guarded by mutex_
    std::shared_ptr<ImuStreamer> imu_;      // guarded by mutex_
};

}  // namespace zv::sim
