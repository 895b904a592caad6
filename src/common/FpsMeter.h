// Smoothed frame-rate estimate (exponential mean of frame intervals, factor 1/30).
#pragma once

#include <chrono>
#include <cstdint>

class FpsMeter {
public:
    FpsMeter();
    // Counts one frame now; returns the new estimate in frames per second.
    float update();
    // Same, at a given time (tests).
    float update(std::chrono::system_clock::time_point now);
    float fps() const { return mFps; }
    int64_t count() const { return mCount; }

private:
    float mFps = 0.0f;
    float mAlpha = 1.0f / 30.0f;
    float mMeanIntervalMs = 0.0f;
    int64_t mCount = 0;
    std::chrono::system_clock::time_point mLast;
};
