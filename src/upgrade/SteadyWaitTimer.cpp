// Waits on the steady clock, cut short by a cancel flag and wake().
#include "upgrade/SteadyWaitTimer.h"

bool SteadyWaitTimer::waitFor(std::chrono::milliseconds duration, const std::atomic<bool>& cancelled) {
    std::unique_lock<std::mutex> lock(mMutex);
    return !mWake.wait_for(lock, duration, [&cancelled] { return cancelled.load(); });
}

void SteadyWaitTimer::wake() {
    {
        // Taking the lock orders the caller's flag store before a waiter's predicate check.
        std::lock_guard<std::mutex> lock(mMutex);
    }
    mWake.notify_all();
}
