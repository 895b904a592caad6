// The process-wide simulated USB bus: the attached camera, hot-plug notifications, faults and timing knobs.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/HotplugNotifier.h"
#include "sim/Scheduler.h"
#include "sim/SimCamera.h"

namespace zv::sim {

class SimBus {
public:
    // Created on first use; the first camera comes from ZV_SIM_CAMERA (default "default").
    static std::shared_ptr<SimBus> instance();
    ~SimBus();
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    std::shared_ptr<SimCamera> attachedCamera();
    void subscribe(const std::shared_ptr<HotplugNotifier>& notifier);
    void unsubscribe(const std::shared_ptr<HotplugNotifier>& notifier);

    void setModel(const std::string& model);
    void unplug();
    void plug();
    void plugBootMode();

    // Throws the injected zv::Error for operation (a method name such as "start"), if any.
    void checkFault(const std::string& operation, const std::string& function);
    void injectFault(const std::string& operation, ZVExceptionType type);
    void clearFaults();
    static void setFramesStopped(bool stopped) { framesStopped_ = stopped; }
    static bool framesStopped() { return framesStopped_; }

    void setUpgradeDuration(std::chrono::milliseconds duration);
    std::chrono::milliseconds upgradeDuration() const;

    // A finished upgrade restarts the camera by itself after a short grace period unless reboot() comes first.
    void upgraded(const std::shared_ptr<SimCamera>& camera);
    void reboot(const std::shared_ptr<SimCamera>& camera);

private:
    SimBus();
    std::shared_ptr<SimCamera> makeCamera(const std::string& key);  // needs mutex_
    void publish(HotplugNotifier::Cameras removed, HotplugNotifier::Cameras added);  // needs mutex_
    std::shared_ptr<SimCamera> takeCamera();  // needs mutex_; marks the camera gone and publishes the removal
    void restart(const std::shared_ptr<SimCamera>& camera);
    void arrive(uint64_t generation, const std::string& key);

    static std::atomic<bool> framesStopped_;

    mutable std::mutex mutex_;
    std::string configuredModel_;                           // guarded by mutex_
    std::map<std::string, std::string> flashedFirmware_;   // model key -> version; guarded by mutex_
    std::shared_ptr<SimCamera> camera_;                     // guarded by mutex_
    uint64_t generation_ = 0;                               // bumps on every attach and detach; guarded by mutex_
    std::vector<std::shared_ptr<HotplugNotifier>> subscribers_;  // guarded by mutex_
    std::map<std::string, ZVExceptionType> faults_;         // guarded by mutex_
    std::chrono::milliseconds upgradeDuration_{2000};       // guarded by mutex_
    Scheduler scheduler_;  // last: its thread stops before the members it uses go away
};

}  // namespace zv::sim
