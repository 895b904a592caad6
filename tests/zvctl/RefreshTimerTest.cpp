// The monitor's screen cadence and keep-alives on synthetic time: long intervals never leave the
// box without a request for its 14 s heartbeat limit, late screens do not pile up.
#include "zvctl/RefreshTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zvctl::RefreshTimer;
using Clock = RefreshTimer::Clock;

const Clock::time_point kStart = Clock::time_point(1000s);

// Runs the timer's schedule as the monitor loop does, stepping time to each wake-up and taking
// `screenCost` per screen; the times of keep-alives and screens before `until`.
struct Trace {
    std::vector<Clock::duration> keepAlives;
    std::vector<Clock::duration> screens;
};

Trace run(Clock::duration interval, Clock::duration screenCost, Clock::duration until) {
    RefreshTimer timer(kStart, interval);
    Trace trace;
    Clock::time_point now = kStart;
    for (int steps = 0; steps < 10000; ++steps) {
        const Clock::time_point next = std::max(now, timer.wakeUp());
        if (next - kStart >= until) break;
        now = next;
        if (timer.screenDue(now)) {
            trace.screens.push_back(now - kStart);
            now += screenCost;
            timer.screenShown(now);
        } else if (timer.keepAliveDue(now)) {
            trace.keepAlives.push_back(now - kStart);
            timer.contacted(now);
        }
    }
    return trace;
}

}  // namespace

TEST(RefreshTimer, TheFirstScreenComesAfterOneWholeInterval) {
    const RefreshTimer timer(kStart, 2s);
    EXPECT_FALSE(timer.screenDue(kStart + 1999ms));
    EXPECT_TRUE(timer.screenDue(kStart + 2s));
    EXPECT_EQ(timer.wakeUp(), kStart + 2s);
}

TEST(RefreshTimer, TheBoxHearsFromUsAtLeastEveryFiveSeconds) {
    struct Case {
        Clock::duration interval;
        size_t keepAlivesIn60s;
    };
    // 2 s screens speak to the box often enough; 12 s screens need one keep-alive in between
    // (at 5 and 10 s after each screen); an hour-long interval needs one every 5 s.
    const std::vector<Case> cases{{2s, 0}, {5s, 0}, {12s, 10}, {3600s, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(c.interval).count());
        const Trace t = run(c.interval, 0s, 60s);
        EXPECT_EQ(t.keepAlives.size(), c.keepAlivesIn60s);
        std::vector<Clock::duration> contacts = t.keepAlives;
        contacts.insert(contacts.end(), t.screens.begin(), t.screens.end());
        std::sort(contacts.begin(), contacts.end());
        Clock::duration last = 0s;
        for (const Clock::duration at : contacts) {
            EXPECT_LE(at - last, RefreshTimer::kKeepAlive);
            last = at;
        }
    }
}

TEST(RefreshTimer, ScreensKeepTheirCadenceUnlessOneCameMoreThanAnIntervalLate) {
    struct Case {
        Clock::duration screenCost;
        std::vector<Clock::duration> screens;
    };
    const std::vector<Case> cases{
        {0s, {2s, 4s, 6s, 8s}},
        {500ms, {2s, 4s, 6s, 8s}},         // a slow screen does not push the next one back
        {3s, {2s, 7s, 12s, 17s}},          // one slower than the interval: start again from its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.screenCost).count());
        const Trace t = run(2s, c.screenCost, c.screens.back() + 1s);
        EXPECT_EQ(t.screens, c.screens);
    }
}
