// Lowers the camera's frame rate (device property 207) while the left-IR RLE stream sends too many
// bytes per 500 ms, and raises it again step by step once traffic falls.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "zv/ZvSdk.hpp"

class FrameRateGovernor {
public:
    using Clock = std::chrono::steady_clock;
    // The current camera device; empty when none is attached.
    using DeviceSource = std::function<std::shared_ptr<zv::Device>()>;

    static constexpr int64_t kHighWater = 14417920;  // bytes per window that force the lowest rate
    static constexpr int64_t kLowWater = 6553600;    // bytes per window that allow a step up
    static constexpr int64_t kWindowMs = 500;
    static constexpr int64_t kStepUpMs = 2000;
    static constexpr int32_t kMinRate = 10;

    FrameRateGovernor(int32_t configuredFps, DeviceSource devices);

    // Adds one delivered payload to the rate window and trims entries older than the window.
    void account(uint64_t payloadSize, Clock::time_point now);
    // Runs at the start of each frame, before that frame is accounted.
    void govern(Clock::time_point now);

    int64_t windowTotal() const { return mWindowTotal; }
    int32_t level() const { return mLevel; }
    int32_t cameraRate() const { return mCameraRate; }

private:
    int32_t targetRate(Clock::time_point now);
    void readCameraRate(zv::Device& device);
    void applyRate(zv::Device& device, int32_t target);

    int32_t mConfiguredFps;
    DeviceSource mDevices;
    std::deque<std::pair<uint64_t, Clock::time_point>> mWindow;
    int64_t mWindowTotal = 0;
    Clock::time_point mLastChange{};  // the zero time point until the first quiet frame
    int32_t mLevel = 0;               // index into the divisors 1, 2, 4
    int32_t mCameraRate = 0;          // property 207 as last read; 0: not read yet
};
