// One camera sensor (stream kind): its profiles, and start/stop of frame delivery.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "zv/Frame.hpp"
#include "zv/StreamProfile.hpp"
#include "zv/ZvTypes.h"

namespace zv {

using FrameCallback = std::function<void(std::shared_ptr<Frame> frame)>;

// Like its device, a sensor whose camera has been unplugged throws zv::Error (camera disconnected)
// from every operation but type().
class Sensor {
public:
    // The camera sensor behind the handle, defined by the SDK library.
    class Impl;
    explicit Sensor(std::shared_ptr<Impl> impl);
    ~Sensor();

    ZVSensorType type() const;
    std::shared_ptr<StreamProfileList> getStreamProfileList();
    // Frames then arrive on an SDK thread until stop(); throws when already started.
    void start(std::shared_ptr<StreamProfile> profile, FrameCallback callback);
    void stop();

private:
    std::shared_ptr<Impl> impl_;
};

class SensorList {
public:
    explicit SensorList(std::vector<std::shared_ptr<Sensor>> sensors) : sensors_(std::move(sensors)) {}

    uint32_t count() const { return static_cast<uint32_t>(sensors_.size()); }
    std::shared_ptr<Sensor> getSensor(uint32_t index) const;

private:
    std::vector<std::shared_ptr<Sensor>> sensors_;
};

}  // namespace zv
