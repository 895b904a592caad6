// Delivers one context's device-change notifications, in order, on its own SDK thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zv/Context.hpp"

namespace zv::sim {

class SimCamera;

class HotplugNotifier {
public:
    using Cameras = std::vector<std::shared_ptr<SimCamera>>;

    explicit HotplugNotifier(DeviceChangedCallback callback);
    // Drops undelivered events, waits for a running callback and joins the thread (a notifier
    // destroyed from inside its own callback lets the thread end by itself once the callback returns).
    ~HotplugNotifier();
    HotplugNotifier(const HotplugNotifier&) = delete;
    HotplugNotifier& operator=(const HotplugNotifier&) = delete;

    // Never blocks: safe under the bus lock.
    void post(Cameras removed, Cameras added);

private:
    struct Event {
        Cameras removed;
        Cameras added;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Event> events;  // guarded by mutex
        bool stopping = false;     // guarded by mutex
        DeviceChangedCallback callback;
    };

    static void run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace zv::sim
