// Entry point of the SDK: device enumeration and hot-plug notifications from the simulated bus.
#include "zv/Context.hpp"

#include <mutex>

#include "DeviceListImpl.h"
#include "sim/HotplugNotifier.h"
#include "sim/SimBus.h"

namespace zv {

struct Context::Impl {
    // The bus is taken once, at construction, and every call on this context goes through that
    // same shared bus.
    std::shared_ptr<sim::SimBus> bus = sim::SimBus::instance();
    std::mutex mutex;
    std::shared_ptr<sim::HotplugNotifier> notifier;  // guarded by mutex

    // Unsubscribes and joins the current notifier, if any.
    void dropNotifier() {
        std::shared_ptr<sim::HotplugNotifier> old;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Moving out under the lock leaves notifier empty, so a second drop finds nothing;
            // unsubscribing happens only after the lock is released.
            old = std::move(notifier);
        }
        if (old) {
            bus->unsubscribe(old);
        }
    }
};

Context::Context(const char* /*configPath*/) : impl_(std::make_shared<Impl>()) {}

// Dropping the notifier here takes the callback off the bus before the context is gone.
Context::~Context() { impl_->dropNotifier(); }

std::shared_ptr<DeviceList> Context::queryDeviceList() {
    impl_->bus->checkFault("queryDeviceList", "Context::queryDeviceList");
    std::vector<std::shared_ptr<sim::SimCamera>> cameras;
    // The bus gives at most one attached camera, so the list holds zero or one device and is empty
    // when nothing is attached.
    if (auto camera = impl_->bus->attachedCamera()) {
        cameras.push_back(std::move(camera));
    }
    return DeviceList::Impl::wrap(std::move(cameras));
}

void Context::setDeviceChangedCallback(DeviceChangedCallback callback) {
    impl_->bus->checkFault("setDeviceChangedCallback", "Context::setDeviceChangedCallback");
    // Any earlier callback is removed first, so passing an empty callback only clears it.
    impl_->dropNotifier();
    if (!callback) {
        return;
    }
    auto notifier = std::make_shared<sim::HotplugNotifier>(std::move(callback));
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->notifier = notifier;
    }
    impl_->bus->subscribe(notifier);
}

}  // namespace zv
