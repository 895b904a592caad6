// Delivers one context's device-change notifications, in order, on its own SDK thread.
#include "sim/HotplugNotifier.h"

#include <cstdio>
#include <exception>

#include "DeviceListImpl.h"
#include "sim/ThreadName.h"

namespace zv::sim {

// The queue, flag and callback live in Shared, so the thread never touches this object.
HotplugNotifier::HotplugNotifier(DeviceChangedCallback callback) : shared_(std::make_shared<Shared>()) {
    shared_->callback = std::move(callback);
    thread_ = std::thread(&HotplugNotifier::run, shared_);
}

HotplugNotifier::~HotplugNotifier() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
        // Clearing under the lock drops undelivered events. A callback already running still
        // finishes before the join returns.
        shared_->events.clear();
    }
    shared_->wake.notify_all();
    // A thread cannot join itself, so from inside the callback it is detached and exits on its
    // next wait.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

// Events posted after destruction has begun are dropped. The notify happens outside the lock.
void HotplugNotifier::post(Cameras removed, Cameras added) {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->stopping) {
            return;
        }
        shared_->events.push_back(Event{std::move(removed), std::move(added)});
    }
    shared_->wake.notify_all();
}

void HotplugNotifier::run(std::shared_ptr<Shared> shared) {
    ThreadName::set("hotplug");
    for (;;) {
        Event event;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            // stopping is checked before the queue, so no queued event is delivered once stopping
            // is set.
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->events.empty(); });
            if (shared->stopping) {
                return;
            }
            event = std::move(shared->events.front());
            shared->events.pop_front();
        }
        // The callback runs without the lock, so post can queue more events meanwhile. Delivery
        // stays in post order, and exceptions are only logged.
        try {
            shared->callback(DeviceList::Impl::wrap(std::move(event.removed)),
                             DeviceList::Impl::wrap(std::move(event.added)));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zvsim: device-changed callback threw: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "zvsim: device-changed callback threw\n");
        }
    }
}

}  // namespace zv::sim
