// Smoothed frame-rate estimate.
#include "common/FpsMeter.h"

FpsMeter::FpsMeter() : mLast(std::chrono::system_clock::now()) {}

float FpsMeter::update() { return update(std::chrono::system_clock::now()); }

float FpsMeter::update(std::chrono::system_clock::time_point now) {
    const auto intervalMs =
        static_cast<float>(std::chrono::duration_cast<std::chrono::milliseconds>(now - mLast).count());
    ++mCount;
    mMeanIntervalMs = (mCount == 1) ? intervalMs : mMeanIntervalMs * (1.0f - mAlpha) + intervalMs * mAlpha;
    // A zero mean (frames within the same millisecond) would divide by zero.
    if (mMeanIntervalMs > 0.0f) {
        mFps = 1000.0f / mMeanIntervalMs;
    }
    mLast = now;
    return mFps;
}
