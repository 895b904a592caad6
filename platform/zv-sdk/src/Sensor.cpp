// The SDK's sensor handle over one sensor of the simulated camera.
#include "zv/Sensor.hpp"

#include "sim/SimBus.h"
#include "sim/SimSensor.h"

namespace zv {

Sensor::Sensor(std::shared_ptr<sim::SimSensor> impl) : impl_(std::move(impl)) {}

Sensor::~Sensor() = default;

ZVSensorType Sensor::type() const { return impl_->type(); }

std::shared_ptr<StreamProfileList> Sensor::getStreamProfileList() {
    sim::SimBus::instance()->checkFault("getStreamProfileList", "Sensor::getStreamProfileList");
    return impl_->profiles();
}

void Sensor::start(std::shared_ptr<StreamProfile> profile, FrameCallback callback) {
    sim::SimBus::instance()->checkFault("start", "Sensor::start");
    impl_->start(profile, std::move(callback));
}

void Sensor::stop() {
    sim::SimBus::instance()->checkFault("stop", "Sensor::stop");
    impl_->stop();
}

}  // namespace zv
