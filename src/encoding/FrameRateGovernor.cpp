// Frame-rate governor of the left-IR RLE stream.
#include "encoding/FrameRateGovernor.h"

#include <algorithm>

#include "common/Log.h"
#include "common/SdkErrorReport.h"

namespace {

// Indexed by mLevel: level 0 runs at the configured rate, level 1 at half and level 2 at a
// quarter.
constexpr int32_t kDivisors[] = {1, 2, 4};

int64_t elapsedMs(FrameRateGovernor::Clock::time_point from, FrameRateGovernor::Clock::time_point to) {
    // duration_cast truncates, so 500.9 ms counts as 500.
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

FrameRateGovernor::FrameRateGovernor(int32_t configuredFps, DeviceSource devices)
    : mConfiguredFps(configuredFps), mDevices(std::move(devices)) {}

void FrameRateGovernor::account(uint64_t payloadSize, Clock::time_point now) {
    // A zero-size payload is not recorded but still trims the window.
    if (payloadSize != 0) {
        mWindow.emplace_back(payloadSize, now);
        mWindowTotal += static_cast<int64_t>(payloadSize);
    }
    // Entries are in time order, so trimming from the front suffices; an entry exactly kWindowMs
    // old stays.
    while (!mWindow.empty() && elapsedMs(mWindow.front().second, now) > kWindowMs) {
        mWindowTotal -= static_cast<int64_t>(mWindow.front().first);
        mWindow.pop_front();
    }
}

int32_t FrameRateGovernor::targetRate(Clock::time_point now) {
    // Above high water the level jumps straight to 2 from any level; with 30 configured fps, 30 /
    // 4 = 7, raised to kMinRate, gives 10.
    if (mWindowTotal > kHighWater) {
        mLevel = 2;
        return std::max(mConfiguredFps / kDivisors[mLevel], kMinRate);
    }
    // Between the two water marks, 0 tells govern to keep the current rate.
    if (mWindowTotal > kLowWater) return 0;
    if (mLastChange == Clock::time_point{}) {
        mLastChange = now;
        Log::line("time is zero");
    }
    // The step-up delay is measured from mLastChange, which is set only on the first quiet frame
    // and on each step up, never when the rate is forced down.
    if (elapsedMs(mLastChange, now) <= kStepUpMs) return 0;
    // At level 0 this stays 0 and returns the full configured rate.
    mLevel = std::max(mLevel - 1, 0);
    mLastChange = now;
    return std::max(mConfiguredFps / kDivisors[mLevel], kMinRate);
}

void FrameRateGovernor::govern(Clock::time_point now) {
    const int32_t target = targetRate(now);
    const std::shared_ptr<zv::Device> device = mDevices ? mDevices() : nullptr;
    if (!device) return;  // no camera attached: nothing to read or set
    // Read on the first call and again after any SDK error has reset the rate to 0.
    if (mCameraRate == 0) readCameraRate(*device);
    // A target above the configured rate is never applied; with 5 configured fps, kMinRate makes
    // the target 10.
    if (target != mCameraRate && target > 0 && target <= mConfiguredFps) applyRate(*device, target);
}

void FrameRateGovernor::readCameraRate(zv::Device& device) {
    try {
        mCameraRate = device.getIntProperty(ZV_PROP_FRAME_RATE_INT);
    } catch (const zv::Error& e) {
        // Zero makes the next govern read the property again.
        mCameraRate = 0;
        printSdkErrorLine(301, e);
    }
}

void FrameRateGovernor::applyRate(zv::Device& device, int32_t target) {
    Log::outf(">>>>>>>>>>>>>>>culFps=%d, totalDataSize=%d, realfps=%d\n", target,
              static_cast<int>(mWindowTotal / 65536), mCameraRate);
    try {
        if (device.isPropertySupported(ZV_PROP_FRAME_RATE_INT, ZV_PERMISSION_WRITE)) {
            device.setIntProperty(ZV_PROP_FRAME_RATE_INT, target);
        }
        // Read back so mCameraRate holds what the device reports; if that differs from the target,
        // the next govern applies it again.
        mCameraRate = device.getIntProperty(ZV_PROP_FRAME_RATE_INT);
    } catch (const zv::Error& e) {
        mCameraRate = 0;
        printSdkErrorLine(318, e);
    }
}
