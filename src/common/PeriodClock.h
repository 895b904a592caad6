// The time source of periodic work, so that tests can step long periods instead of sleeping.
#pragma once

#include <chrono>
#include <stop_token>

class PeriodClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~PeriodClock() = default;
    virtual time_point now() = 0;
    // Blocks until now() reaches deadline. Returns false as soon as stop is requested, so that
    // an owner stopping the thread never waits for the rest of a period.
    virtual bool sleepUntil(time_point deadline, std::stop_token stop) = 0;
};
