// Live state of one enumerated camera that its sensors read while streaming.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zv::sim {

struct CameraStatus {
    std::atomic<bool> attached{true};
    // Light type reported in left (index 0) and right (index 1) IR frames.
    std::atomic<int32_t> irLightType[2]{0, 0};
    // Property 207: the rate the IR sensors run at (never above their profile's rate).
    std::atomic<int32_t> irFrameRate{30};
    // Frame timestamps count milliseconds from the camera's enumeration, or, with
    // ZV_SIM_TIMESTAMP_CLOCK=realtime, wall-clock milliseconds since 1970 so that a client on the same
    // host can measure capture-to-client latency.
    const std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
    const bool wallClock = wallClockRequested();

    uint64_t nowMs() const {
        if (wallClock) {
            return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
        }
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch).count());
    }

    static bool wallClockRequested() {
        const char* clock = std::getenv("ZV_SIM_TIMESTAMP_CLOCK");
        return clock != nullptr && std::strcmp(clock, "realtime") == 0;
    }
};

}  // namespace zv::sim
