// Steady-clock waits that end early on a stop request.
#include "common/SteadyPeriodClock.h"

#include <condition_variable>
#include <mutex>

PeriodClock::time_point SteadyPeriodClock::now() { return std::chrono::steady_clock::now(); }

bool SteadyPeriodClock::sleepUntil(time_point deadline, std::stop_token stop) {
    // Nothing notifies this variable: only the deadline or the stop request end the wait.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}
