// The cameras of one enumeration or of one device-change notification.
#include "zv/Device.hpp"

#include <string>

#include "DeviceImpl.h"
#include "DeviceListImpl.h"
#include "sim/ErrorThrower.h"
#include "sim/SimBus.h"

namespace zv {

DeviceList::DeviceList(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

DeviceList::~DeviceList() = default;

// Counts with no fault or attachment check, so it still answers for a list whose camera has left
// the bus.
uint32_t DeviceList::deviceCount() const { return static_cast<uint32_t>(impl_->cameras().size()); }

std::shared_ptr<Device> DeviceList::getDevice(uint32_t index) const {
    sim::SimBus::instance()->checkFault("getDevice", "DeviceList::getDevice");
    if (index >= impl_->cameras().size()) {
        sim::ErrorThrower::invalid("DeviceList::getDevice", "index=" + std::to_string(index),
                                   "device index out of range");
    }
    // Each call makes a fresh Device handle; two calls with the same index give different handles
    // over the same simulated camera.
    return Device::Impl::wrap(impl_->cameras()[index]);
}

}  // namespace zv
