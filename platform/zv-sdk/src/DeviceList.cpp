// The cameras of one enumeration or of one device-change notification.
#include "zv/Device.hpp"

#include <string>

#include "sim/ErrorThrower.h"
#include "sim/SimBus.h"

namespace zv {

std::shared_ptr<Device> DeviceList::getDevice(uint32_t index) const {
    sim::SimBus::instance()->checkFault("getDevice", "DeviceList::getDevice");
    if (index >= cameras_.size()) {
        sim::ErrorThrower::invalid("DeviceList::getDevice", "index=" + std::to_string(index),
                                   "device index out of range");
    }
    return std::make_shared<Device>(cameras_[index]);
}

}  // namespace zv
