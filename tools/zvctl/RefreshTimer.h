// When a refreshing command shows its next screen and when it must speak to the box in between
// so that the box keeps its control connection.
#pragma once

#include <chrono>

namespace zvctl {

class RefreshTimer {
public:
    using Clock = std::chrono::steady_clock;
    // The box drops a control client that has been silent for more than 14 s, checked every 5 s;
    // a request every 5 s stays clear of that whatever the screen interval.
    static constexpr std::chrono::seconds kKeepAlive{5};

    // The first screen is due one interval after start, so that it covers a whole window.
    RefreshTimer(Clock::time_point start, Clock::duration interval, Clock::duration keepAlive = kKeepAlive);

    Clock::time_point nextScreen() const { return mNextScreen; }
    bool screenDue(Clock::time_point now) const { return now >= mNextScreen; }
    // True when the box has heard nothing from us for the keep-alive period.
    bool keepAliveDue(Clock::time_point now) const { return now >= mLastContact + mKeepAlive; }
    // The earlier of the next screen and the next keep-alive.
    Clock::time_point wakeUp() const;

    // A request the box answered.
    void contacted(Clock::time_point now) { mLastContact = now; }
    // A screen was shown (which also spoke to the box). The next one keeps the cadence; after a
    // screen that came more than an interval late, it starts again from now instead of catching up.
    void screenShown(Clock::time_point now);

private:
    Clock::duration mInterval;
    Clock::duration mKeepAlive;
    Clock::time_point mNextScreen;
    Clock::time_point mLastContact;
};

}  // namespace zvctl
