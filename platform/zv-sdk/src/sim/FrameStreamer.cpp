// Delivers a started sensor's frames on its own thread, paced by a steady clock at the profile's rate.
#include "sim/FrameStreamer.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "sim/FrameCache.h"
#include "sim/SimBus.h"
#include "sim/ThreadName.h"

namespace zv::sim {

namespace {

// Names the thread after its sensor. Plain ZV_SENSOR_IR and any unlisted value both get "ir".
const char* threadRole(ZVSensorType sensor) {
    switch (sensor) {
    case ZV_SENSOR_COLOR:
        return "color";
    case ZV_SENSOR_DEPTH:
        return "depth";
    case ZV_SENSOR_IR_LEFT:
        return "ir-left";
    case ZV_SENSOR_IR_RIGHT:
        return "ir-right";
    default:
        return "ir";
    }
}

bool isIr(ZVSensorType sensor) {
    return sensor == ZV_SENSOR_IR || sensor == ZV_SENSOR_IR_LEFT || sensor == ZV_SENSOR_IR_RIGHT;
}

}  // namespace

// The thread receives its own shared_ptrs to Shared, the status and the bus, plus the callback. It
// never touches this object, which is why stop can detach it.
FrameStreamer::FrameStreamer(ZVSensorType sensor, const VideoProfileDesc& profile,
                             std::shared_ptr<CameraStatus> status, FrameCallback callback)
    : shared_(std::make_shared<Shared>()) {
    thread_ = std::thread(&FrameStreamer::run, shared_, sensor, profile, std::move(status), SimBus::instance(),
                          std::move(callback));
}

FrameStreamer::~FrameStreamer() { stop(); }

// stopping is set under the mutex before the notify, so the thread's wait predicate cannot miss
// it.
void FrameStreamer::stop() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    // Returns at once on a second stop or after a detach, since the thread is then no longer
    // joinable.
    if (!thread_.joinable()) {
        return;
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // stopped from its own callback: it leaves its loop as soon as that returns
    } else {
        thread_.join();
    }
}

// IR runs at the lower of the profile rate and a positive camera IR rate. For example, profile 30
// with irFrameRate 15 gives 66,666,666 ns. A rate of 0 counts as 1 fps, which is a 1 s period.
std::chrono::nanoseconds FrameStreamer::period(ZVSensorType sensor, const VideoProfileDesc& profile,
                                               const CameraStatus& status) {
    uint32_t fps = profile.fps;
    const int32_t cameraRate = status.irFrameRate.load();
    if (isIr(sensor) && cameraRate > 0) {
        fps = std::min(fps, static_cast<uint32_t>(cameraRate));
    }
    return std::chrono::nanoseconds(1'000'000'000LL / std::max<uint32_t>(fps, 1));
}

std::shared_ptr<Frame> FrameStreamer::makeFrame(ZVSensorType sensor, const VideoProfileDesc& profile,
                                                const CameraStatus& status, uint64_t index, Payload payload) {
    // Left and right IR frames carry the light type for their side (index 0 left, 1 right), read
    // when the frame is made.
    if (sensor == ZV_SENSOR_IR_LEFT || sensor == ZV_SENSOR_IR_RIGHT) {
        const int32_t light = status.irLightType[sensor == ZV_SENSOR_IR_LEFT ? 0 : 1].load();
        return std::make_shared<IRFrame>(profile.format, profile.width, profile.height, status.nowMs(), index,
                                         std::move(payload), light);
    }
    return std::make_shared<VideoFrame>(profile.format, profile.width, profile.height, status.nowMs(), index,
                                        std::move(payload));
}

void FrameStreamer::run(std::shared_ptr<Shared> shared, ZVSensorType sensor, VideoProfileDesc profile,
                        std::shared_ptr<CameraStatus> status, std::shared_ptr<SimBus> bus, FrameCallback callback) {
    ThreadName::set(threadRole(sensor));
    std::shared_ptr<const FrameSet> frames;
    try {
        // If rendering fails, the thread ends without delivering any frame. stop still joins it
        // normally.
        frames = FrameCache::get(sensor, profile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zvsim: cannot render frames: %s\n", e.what());
        return;
    }
    auto next = std::chrono::steady_clock::now();
    for (uint64_t index = 0;;) {
        // Recomputed each frame so an IR rate change applies from the next frame. Deadlines build
        // on the previous deadline, not on now, so callback time does not slow the rate.
        next += period(sensor, profile, *status);
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            // True only when stopping was seen. A timeout with stopping false falls through to
            // deliver a frame.
            if (shared->wake.wait_until(lock, next, [&] { return shared->stopping; })) {
                return;
            }
        }
        // A slow consumer makes the camera drop frames rather than catch up in a burst.
        next = std::max(next, std::chrono::steady_clock::now());
        // While the bus stops frames, slots are skipped and index does not advance, so delivery
        // resumes at the next cycle frame.
        if (bus->framesStopped()) {
            continue;
        }
        try {
            // index modulo the cycle picks the payload; with 8 frames, index 10 uses slot 2.
            // Exceptions are logged so one failing callback does not end the stream.
            callback(makeFrame(sensor, profile, *status, index, (*frames)[index % frames->size()]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zvsim: frame callback threw: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "zvsim: frame callback threw\n");
        }
        ++index;
    }
}

}  // namespace zv::sim
