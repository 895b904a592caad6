// One sensor of the simulated camera: its profile list and the frame delivery of a started stream.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sim/CameraStatus.h"
#include "sim/FrameStreamer.h"
#include "sim/SimModel.h"
#include "zv/Sensor.hpp"
#include "zv/StreamProfile.hpp"

namespace zv::sim {

class SimSensor {
public:
    SimSensor(SensorDesc desc, std::shared_ptr<CameraStatus> status);
    ~SimSensor();

    ZVSensorType type() const { return desc_.type; }
    std::shared_ptr<StreamProfileList> profiles() const { return profiles_; }
    // Throws camera disconnected (1) once the camera has left the bus.
    void requireAttached(const std::string& function) const;

    // Throws: camera gone (1), not one of this sensor's video profiles (3), already started (4),
    // IMU sensors, whose samples come through the device's IMU callback (8).
    void start(const std::shared_ptr<StreamProfile>& profile, FrameCallback callback);
    // Ends delivery; a no-op on an idle sensor or a departed camera.
    void stop();

private:
    VideoProfileDesc matchProfile(const std::shared_ptr<StreamProfile>& profile) const;

    SensorDesc desc_;
    std::shared_ptr<CameraStatus> status_;
    std::shared_ptr<StreamProfileList> profiles_;
    std::mutex mutex_;
    std::unique_ptr<FrameStreamer> streamer_;  // guarded by mutex_
};

}  // namespace zv::sim
