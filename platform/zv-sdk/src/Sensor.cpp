// The SDK's sensor handle over one sensor of the simulated camera.
#include "zv/Sensor.hpp"

#include <string>

#include "SensorImpl.h"
#include "sim/SimBus.h"
#include "sim/SimSensor.h"

namespace zv {

namespace {

// Injected faults first, then the sensor's camera must still be on the bus.
void enter(const sim::SimSensor& sensor, const std::string& operation) {
    const std::string function = "Sensor::" + operation;
    sim::SimBus::instance()->checkFault(operation, function);
    sensor.requireAttached(function);
}

}  // namespace

Sensor::Sensor(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Sensor::~Sensor() = default;

ZVSensorType Sensor::type() const { return impl_->sensor().type(); }

std::shared_ptr<StreamProfileList> Sensor::getStreamProfileList() {
    enter(impl_->sensor(), "getStreamProfileList");
    return impl_->sensor().profiles();
}

void Sensor::start(std::shared_ptr<StreamProfile> profile, FrameCallback callback) {
    enter(impl_->sensor(), "start");
    impl_->sensor().start(profile, std::move(callback));
}

void Sensor::stop() {
    enter(impl_->sensor(), "stop");
    impl_->sensor().stop();
}

}  // namespace zv
