// The steady timer: short waits run out, cancelled waits end at once.
#include "upgrade/SteadyWaitTimer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

// `waitFor` returns true when the whole duration passes, and the steady clock shows at least 30 ms
// elapsed.
TEST(SteadyWaitTimer, ShortWaitRunsOut) {
    SteadyWaitTimer timer;
    std::atomic<bool> cancelled{false};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(timer.waitFor(30ms, cancelled));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// The main thread sleeps 20 ms so the waiter is likely blocked, then sets the flag and wakes the
// timer. The hour-long wait must return false well under 2 s.
TEST(SteadyWaitTimer, CancelEndsALongWaitAtOnce) {
    SteadyWaitTimer timer;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> result{true};
    std::thread waiter([&] { result = timer.waitFor(std::chrono::hours(1), cancelled); });
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    cancelled = true;
    timer.wake();
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// With the flag already set, `waitFor` returns false at once; otherwise this test would block for
// an hour.
TEST(SteadyWaitTimer, AlreadyCancelledDoesNotWait) {
    SteadyWaitTimer timer;
    std::atomic<bool> cancelled{true};
    EXPECT_FALSE(timer.waitFor(std::chrono::hours(1), cancelled));
}
