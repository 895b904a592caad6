// The shared period boundaries that the key samplers and the supervision loop wake on.
#include "common/PeriodTicker.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using Clock = PeriodTicker::Clock;

Clock::time_point at(Clock::duration sinceZero) { return Clock::time_point(sinceZero); }

TEST(PeriodTickerTest, NextIsTheFirstBoundaryStrictlyAfterNow) {
    struct Case {
        Clock::duration period;
        Clock::duration now;
        Clock::duration next;
    };
    const Case cases[] = {
        {10ms, 0ms, 10ms},                          // on a boundary: the following one
        {10ms, 1ns, 10ms},                          // just past a boundary
        {10ms, 9999999ns, 10ms},                    // just before one
        {10ms, 10ms, 20ms},
        {10ms, 123456789ns, 130ms},                 // a turn that overran skips what it missed
        {300ms, 1000ms, 1200ms},                    // the LED period shares the 10 ms boundaries
        {10ms, 86400s + 5ms, 86400s + 10ms},        // a day of uptime: no overflow or drift
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PeriodTicker(c.period).next(at(c.now)), at(c.next))
            << "period " << c.period.count() << " now " << c.now.count();
    }
}

// Two tickers of one period started apart agree on every boundary, so their threads wake together.
TEST(PeriodTickerTest, TickersOfOnePeriodShareTheirBoundaries) {
    const PeriodTicker first(10ms);
    const PeriodTicker second(10ms);
    for (Clock::duration now : {Clock::duration(3ms), Clock::duration(7ms), Clock::duration(3ms + 10ms * 1000)}) {
        EXPECT_EQ(first.next(at(now)), second.next(at(now + 1ms)));
        EXPECT_EQ(first.next(at(now)).time_since_epoch() % 10ms, Clock::duration::zero());
    }
}

TEST(PeriodTickerTest, SleepEndsOnABoundaryAfterItBegan) {
    const PeriodTicker ticker(10ms);
    const Clock::time_point begin = Clock::now();
    const Clock::time_point boundary = ticker.next(begin);
    ticker.sleep();
    EXPECT_GE(Clock::now(), boundary);
}

TEST(PeriodTickerTest, ANonPositivePeriodDoesNotDivideByZero) {
    EXPECT_GT(PeriodTicker(Clock::duration::zero()).next(at(5ms)), at(5ms));
}

}  // namespace
