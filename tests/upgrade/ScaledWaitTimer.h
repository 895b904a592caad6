// Test timer: real waits shortened by a factor, cut short by the cancel flag, so a run against the
// simulated camera keeps its order of events without taking seconds.
#pragma once

#include "upgrade/SteadyWaitTimer.h"

class ScaledWaitTimer : public WaitTimer {
public:
    explicit ScaledWaitTimer(int divisor) : mDivisor(divisor) {}
    bool waitFor(std::chrono::milliseconds duration, const std::atomic<bool>& cancelled) override {
        return mSteady.waitFor(duration / mDivisor, cancelled);
    }
    void wake() override { mSteady.wake(); }

private:
    const int mDivisor;
    SteadyWaitTimer mSteady;
};
