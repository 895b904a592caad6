// What a zv::Sensor handle stands for here: one sensor of a simulated camera.
#pragma once

#include <memory>
#include <utility>

#include "sim/SimSensor.h"
#include "zv/Sensor.hpp"

namespace zv {

class Sensor::Impl {
public:
    explicit Impl(std::shared_ptr<sim::SimSensor> sensor) : sensor_(std::move(sensor)) {}

    static std::shared_ptr<Sensor> wrap(std::shared_ptr<sim::SimSensor> sensor) {
        return std::make_shared<Sensor>(std::make_shared<Impl>(std::move(sensor)));
    }

    sim::SimSensor& sensor() const { return *sensor_; }

private:
    const std::shared_ptr<sim::SimSensor> sensor_;
};

}  // namespace zv
