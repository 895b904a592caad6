// Test timer: records every wait and returns at once, or holds long waits until released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "upgrade/WaitTimer.h"

class FakeWaitTimer : public WaitTimer {
public:
    bool waitFor(std::chrono::milliseconds duration, const std::atomic<bool>& cancelled) override {
        std::unique_lock<std::mutex> lock(mMutex);
        mWaits.push_back(duration);
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return cancelled.load() || duration <= mHoldAbove; });
        return !cancelled.load();
    }
    void wake() override {
        { std::lock_guard<std::mutex> lock(mMutex); }
        mChanged.notify_all();
    }

    // Waits longer than limit block until cancelled or released.
    void holdWaitsLongerThan(std::chrono::milliseconds limit) {
        std::lock_guard<std::mutex> lock(mMutex);
        mHoldAbove = limit;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mHoldAbove = std::chrono::milliseconds::max();
        }
        mChanged.notify_all();
    }
    std::vector<std::chrono::milliseconds> waits() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWaits;
    }
    // True once count waits have begun (bounded by a real-time limit).
    bool awaitWaits(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, limit, [&] { return mWaits.size() >= count; });
    }

private:
    mutable std::mutex mMutex;  // guards everything below; with mChanged
    std::condition_variable mChanged;
    std::vector<std::chrono::milliseconds> mWaits;
    std::chrono::milliseconds mHoldAbove = std::chrono::milliseconds::max();
};
