// Waits on the steady clock, cut short by a cancel flag and wake().
#pragma once

#include <condition_variable>
#include <mutex>

#include "upgrade/WaitTimer.h"

class SteadyWaitTimer : public WaitTimer {
public:
    bool waitFor(std::chrono::milliseconds duration, const std::atomic<bool>& cancelled) override;
    void wake() override;

private:
    std::mutex mMutex;  // with mWake: a flag set before wake() is seen by the waiter
    std::condition_variable mWake;
};
