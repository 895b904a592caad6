// Delivers a started sensor's frames on its own thread, paced by a steady clock at the profile's rate.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/CameraStatus.h"
#include "sim/FrameGenerator.h"
#include "sim/SimModel.h"
#include "zv/Sensor.hpp"

namespace zv::sim {

class SimBus;

class FrameStreamer {
public:
    FrameStreamer(ZVSensorType sensor, const VideoProfileDesc& profile, std::shared_ptr<CameraStatus> status,
                  FrameCallback callback);
    // Stops and joins the thread.
    ~FrameStreamer();
    FrameStreamer(const FrameStreamer&) = delete;
    FrameStreamer& operator=(const FrameStreamer&) = delete;

    // No callback runs once this returns (when called from the frame callback itself, none runs
    // after the current one; the thread is then left to finish on its own).
    void stop();

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;
    };

    static void run(std::shared_ptr<Shared> shared, ZVSensorType sensor, VideoProfileDesc profile,
                    std::shared_ptr<CameraStatus> status, std::shared_ptr<SimBus> bus, FrameCallback callback);
    static std::shared_ptr<Frame> makeFrame(ZVSensorType sensor, const VideoProfileDesc& profile,
                                            const CameraStatus& status, uint64_t index, Payload payload);
    static std::chrono::nanoseconds period(ZVSensorType sensor, const VideoProfileDesc& profile,
                                           const CameraStatus& status);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace zv::sim
