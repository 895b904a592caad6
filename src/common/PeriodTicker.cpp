// Boundary arithmetic and the absolute sleep of the period ticker.
#include "common/PeriodTicker.h"

#include <time.h>

#include <cerrno>

PeriodTicker::PeriodTicker(Clock::duration period)
    : mPeriod(period > Clock::duration::zero() ? period : Clock::duration(1)) {}

PeriodTicker::Clock::time_point PeriodTicker::next(Clock::time_point now) const {
    const Clock::duration sinceZero = now.time_since_epoch();
    return Clock::time_point((sinceZero / mPeriod + 1) * mPeriod);
}

// An absolute wake-up on CLOCK_MONOTONIC, the clock steady_clock reads: the kernel can then serve
// the tickers that share a boundary with one timer expiry.
void PeriodTicker::sleep() const {
    const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(next(Clock::now()).time_since_epoch());
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(at.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(at.count() % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}
