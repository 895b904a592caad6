// Test clock: time moves only when the test advances it; a sleeper wakes when its deadline is reached.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "common/PeriodClock.h"

class FakePeriodClock : public PeriodClock {
public:
    time_point now() override {
        std::lock_guard<std::mutex> lock(mMutex);
        return mNow;
    }

    bool sleepUntil(time_point deadline, std::stop_token stop) override {
        std::unique_lock<std::mutex> lock(mMutex);
        mSleeper = deadline;
        mChanged.notify_all();
        const bool reached = mChanged.wait(lock, stop, [&] { return mNow >= deadline; });
        mSleeper.reset();
        mChanged.notify_all();
        return reached && !stop.stop_requested();
    }

    void advance(std::chrono::milliseconds by) {
        std::lock_guard<std::mutex> lock(mMutex);
        mNow += by;
        mChanged.notify_all();
    }

    // Waits (at most 5 s) until the sleeping thread has caught up with the clock: it sleeps
    // towards a deadline still in the future.
    bool settled() {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(5), [&] { return mSleeper && *mSleeper > mNow; });
    }

private:
    std::mutex mMutex;
    std::condition_variable_any mChanged;
    time_point mNow{};                     // guarded by mMutex
    std::optional<time_point> mSleeper;    // deadline of the thread asleep, guarded by mMutex
};
