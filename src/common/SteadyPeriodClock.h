// The real period clock: the steady clock, with waits that a stop request cuts short.
#pragma once

#include "common/PeriodClock.h"

class SteadyPeriodClock : public PeriodClock {
public:
    time_point now() override;
    bool sleepUntil(time_point deadline, std::stop_token stop) override;
};
