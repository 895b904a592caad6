// The process-wide simulated USB bus: the attached camera, hot-plug notifications, faults and timing knobs.
#include "sim/SimBus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sim/ErrorThrower.h"

namespace zv::sim {

// Process-wide flag, read and written without the bus mutex.
std::atomic<bool> SimBus::framesStopped_{false};

// Function-local static, created once on the first call, with concurrent first calls waiting for
// that construction; every caller shares this one bus.
std::shared_ptr<SimBus> SimBus::instance() {
    static const std::shared_ptr<SimBus> bus(new SimBus());
    return bus;
}

// An unset or empty ZV_SIM_CAMERA and an unknown name both fall back to "default". The lock is
// held for makeCamera, which expects mutex_ held.
SimBus::SimBus() {
    const char* env = std::getenv("ZV_SIM_CAMERA");
    std::string model = (env != nullptr && *env != '\0') ? env : "default";
    const auto names = SimModel::names();
    if (std::find(names.begin(), names.end(), model) == names.end()) {
        std::fprintf(stderr, "zvsim: unknown ZV_SIM_CAMERA model '%s', using 'default'\n", model.c_str());
        model = "default";
    }
    std::lock_guard<std::mutex> lock(mutex_);
    configuredModel_ = model;
    camera_ = makeCamera(model);
}

// Stops the scheduler first so no restart or arrival task runs during teardown. The camera is
// moved out under the lock and released after it, so the camera's destructor runs unlocked.
SimBus::~SimBus() {
    scheduler_.stop();
    std::shared_ptr<SimCamera> camera;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        camera = std::move(camera_);
        subscribers_.clear();
    }
}

// Returns null for an unknown key. Firmware recorded for the key by an earlier restart overrides
// the model's own version, so a flashed version persists across re-enumerations.
std::shared_ptr<SimCamera> SimBus::makeCamera(const std::string& key) {
    auto model = SimModel::byName(key);
    if (!model) {
        return nullptr;
    }
    auto flashed = flashedFirmware_.find(key);
    const std::string firmware = flashed != flashedFirmware_.end() ? flashed->second : model->firmware;
    return std::make_shared<SimCamera>(std::move(*model), firmware);
}

std::shared_ptr<SimCamera> SimBus::attachedCamera() {
    std::lock_guard<std::mutex> lock(mutex_);
    return camera_;
}

void SimBus::subscribe(const std::shared_ptr<HotplugNotifier>& notifier) {
    std::lock_guard<std::mutex> lock(mutex_);
    subscribers_.push_back(notifier);
}

void SimBus::unsubscribe(const std::shared_ptr<HotplugNotifier>& notifier) {
    std::lock_guard<std::mutex> lock(mutex_);
    subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), notifier), subscribers_.end());
}

// Called with mutex_ held. Each subscriber gets the same removed and added lists through post.
void SimBus::publish(HotplugNotifier::Cameras removed, HotplugNotifier::Cameras added) {
    for (const auto& s : subscribers_) {
        s->post(removed, added);
    }
}

// Always leaves camera_ empty and bumps generation_, even with nothing attached, which cancels any
// pending arrive(). A removal is published only when a camera was taken.
std::shared_ptr<SimCamera> SimBus::takeCamera() {
    auto camera = std::move(camera_);
    camera_.reset();
    ++generation_;
    if (camera) {
        camera->markDetached();
        publish({camera}, {});
    }
    return camera;
}

// Unknown names throw before anything changes. The swap also forgets all flashed firmware and
// bumps the generation, but publishes no hot-plug event. The old camera's streams are halted after
// the lock is released.
void SimBus::setModel(const std::string& model) {
    const auto names = SimModel::names();
    if (std::find(names.begin(), names.end(), model) == names.end()) {
        ErrorThrower::invalid("sim::setModel", model, "unknown camera model");
    }
    std::shared_ptr<SimCamera> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = std::move(camera_);
        ++generation_;
        configuredModel_ = model;
        flashedFirmware_.clear();
        camera_ = makeCamera(model);
    }
    if (old) {
        old->markDetached();
        old->haltStreams();
    }
}

// The camera is taken under the lock; its streams are halted outside it.
void SimBus::unplug() {
    std::shared_ptr<SimCamera> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = takeCamera();
    }
    if (old) {
        old->haltStreams();
    }
}

// Does nothing while a camera is attached. A configured model of "none" plugs "default" instead.
void SimBus::plug() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (camera_) {
        return;
    }
    camera_ = makeCamera(configuredModel_ == "none" ? "default" : configuredModel_);
    ++generation_;
    publish({}, {camera_});
}

// Replaces any attached camera with the "boot" model, publishing the removal and then the arrival.
void SimBus::plugBootMode() {
    std::shared_ptr<SimCamera> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = takeCamera();
        camera_ = makeCamera("boot");
        ++generation_;
        publish({}, {camera_});
    }
    if (old) {
        old->haltStreams();
    }
}

}  // namespace zv::sim

namespace zv::sim {

// The fault type is copied under the lock and thrown after it is released. A fault stays in place
// until clearFaults, so it fires on every matching call.
void SimBus::checkFault(const std::string& operation, const std::string& function) {
    ZVExceptionType type{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = faults_.find(operation);
        if (it == faults_.end()) {
            return;
        }
        type = it->second;
    }
    ErrorThrower::raise(function, "", "injected fault", type);
}

void SimBus::injectFault(const std::string& operation, ZVExceptionType type) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[operation] = type;
}

void SimBus::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

// Negative durations are stored as zero.
void SimBus::setUpgradeDuration(std::chrono::milliseconds duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    upgradeDuration_ = std::max(duration, std::chrono::milliseconds(0));
}

std::chrono::milliseconds SimBus::upgradeDuration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return upgradeDuration_;
}

// With the default 2000 ms, the restart is queued 200 ms after this call.
void SimBus::upgraded(const std::shared_ptr<SimCamera>& camera) {
    // Short enough that the camera is back well within a second of the upgrade call returning.
    scheduler_.after(upgradeDuration() / 10, [this, camera] { restart(camera); });
}

// The restart is queued on the scheduler thread with no delay rather than run on the caller's
// thread.
void SimBus::reboot(const std::shared_ptr<SimCamera>& camera) {
    scheduler_.after(std::chrono::milliseconds(0), [this, camera] { restart(camera); });
}

// The plan is read before taking the bus lock. A camera that is no longer attached is ignored. A
// detected restart removes the camera and schedules its return after a quarter of the upgrade
// duration. With the 2000 ms default, an upgrade leads to removal after 200 ms and re-arrival 500
// ms later.
void SimBus::restart(const std::shared_ptr<SimCamera>& camera) {
    const RestartPlan plan = camera->restartPlan();
    uint64_t generation = 0;
    std::chrono::milliseconds absence{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (camera_ != camera) {
            return;  // already restarted, unplugged or replaced
        }
        if (camera->model().bootMode && plan.modelKey != "boot") {
            configuredModel_ = plan.modelKey;  // a flashed bootloader comes back as the real camera from now on
        }
        // Recorded so that makeCamera gives the next enumeration of this key the plan's firmware.
        flashedFirmware_[plan.modelKey] = plan.firmware;
        takeCamera();
        // Captured after the removal's bump. Any plug, unplug or model change before arrival bumps
        // it again, and arrive() then does nothing.
        generation = generation_;
        absence = upgradeDuration_ / 4;
    }
    camera->haltStreams();
    scheduler_.after(absence, [this, generation, key = plan.modelKey] { arrive(generation, key); });
}

// Creates the camera only if nothing is attached and no attach or detach happened since the
// restart, then publishes it as added.
void SimBus::arrive(uint64_t generation, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation_ != generation || camera_) {
        return;  // plugged, unplugged or replaced meanwhile
    }
    camera_ = makeCamera(key);
    ++generation_;
    publish({}, {camera_});
}

}  // namespace zv::sim
