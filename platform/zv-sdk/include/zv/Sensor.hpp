// One camera sensor (stream kind): its profiles, and start/stop of frame delivery.
#pragma once

#include <functional>
#include <memory>

#include "zv/Frame.hpp"
#include "zv/StreamProfile.hpp"
#include "zv/ZvTypes.h"

namespace zv {

namespace sim {
class SimSensor;
}

using FrameCallback = std::function<void(std::shared_ptr<Frame> frame)>;

class Sensor {
public:
    explicit Sensor(std::shared_ptr<sim::SimSensor> impl);
    ~Sensor();

    ZVSensorType type() const;
    std::shared_ptr<StreamProfileList> getStreamProfileList();
    // Frames then arrive on an SDK thread until stop(); throws when already started.
    void start(std::shared_ptr<StreamProfile> profile, FrameCallback callback);
    void stop();

private:
    std::shared_ptr<sim::SimSensor> impl_;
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
