// Paces a periodic thread on boundaries of its period on the monotonic clock.
#pragma once

#include <chrono>

// Every ticker of one period wakes at the same instants: the boundaries are multiples of the
// period counted from the clock's zero, not from when each thread started. The box's 10 ms threads
// (the supervision loop and the key samplers) then wake the CPU once per period for all of them
// instead of once each, and none drifts by its own work per turn.
class PeriodTicker {
public:
    using Clock = std::chrono::steady_clock;

    explicit PeriodTicker(Clock::duration period);

    // The first boundary strictly after `now`. A turn that overran skips the boundaries it missed.
    Clock::time_point next(Clock::time_point now) const;
    // Sleeps until the next boundary after the present moment.
    void sleep() const;

private:
    Clock::duration mPeriod;
};
