// The battery thread of the high-frequency server: one battery record every 11 s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "highfreq/PeriodClock.h"

struct BatteryReading {
    int capacity = 0;  // percent
    int voltage = 0;   // millivolts
};

class BatteryThread {
public:
    using Reader = std::function<BatteryReading()>;
    using Publish = std::function<void(const uint8_t* data, size_t length)>;

    static constexpr int kTicksPerReading = 11;  // one tick a second

    // reader runs on the thread every 11th tick; publish receives the battery record.
    BatteryThread(std::shared_ptr<PeriodClock> clock, Reader reader, Publish publish);
    // Stops and joins the thread.
    ~BatteryThread();
    BatteryThread(const BatteryThread&) = delete;
    BatteryThread& operator=(const BatteryThread&) = delete;

    // false when the thread could not be created.
    bool start();
    // Wakes the thread at once and joins it.
    void stop();

    // Refreshes the board's fuel gauge and reads capacity and voltage from it.
    static BatteryReading readGauge();

private:
    void run(std::stop_token stop);
    void publishReading();

    // Constant after construction.
    const std::shared_ptr<PeriodClock> mClock;
    const Reader mReader;
    const Publish mPublish;

    std::jthread mThread;  // started by start(), joined by stop(); used by the owner's thread only
};
