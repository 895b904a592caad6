// The sensors a camera reports.
#include "zv/Sensor.hpp"

#include <string>

#include "sim/ErrorThrower.h"

namespace zv {

std::shared_ptr<Sensor> SensorList::getSensor(uint32_t index) const {
    // An index at or past the sensor count throws an invalid-value error; otherwise the shared
    // handle held in the list is returned.
    if (index >= sensors_.size()) {
        sim::ErrorThrower::invalid("SensorList::getSensor", "index=" + std::to_string(index),
                                   "sensor index out of range");
    }
    return sensors_[index];
}

}  // namespace zv
