// The battery thread: one fuel gauge reading every 11 s.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "board/BoardEventSink.h"
#include "common/PeriodClock.h"

class BatteryThread {
public:
    using Reader = std::function<BatteryReading()>;
    using Publish = std::function<void(const BatteryReading& reading)>;

    static constexpr int kTicksPerReading = 11;  // one tick a second

    // reader runs on the thread every 11th tick; publish receives what it read.
    BatteryThread(std::shared_ptr<PeriodClock> clock, Reader reader, Publish publish);
    // Stops and joins the thread.
    ~BatteryThread();
    BatteryThread(const BatteryThread&) = delete;
    BatteryThread& operator=(const BatteryThread&) = delete;

    // false when the thread could not be created.
    bool start();
    // Wakes the thread at once and joins it.
    void stop();

private:
    void run(std::stop_token stop);

    // Constant after construction.
    const std::shared_ptr<PeriodClock> mClock;
    const Reader mReader;
    const Publish mPublish;

    std::jthread mThread;  // started by start(), joined by stop(); used by the owner's thread only
};
