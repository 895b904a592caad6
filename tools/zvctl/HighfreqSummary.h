// Keeps up with the high-frequency stream for a refreshing screen: the last battery reading and
// the IMU rate, read between screens on the caller's thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "HighfreqReader.h"

namespace zvctl {

struct BatteryReading {
    uint32_t percent = 0;
    uint32_t millivolts = 0;
    std::chrono::steady_clock::time_point at{};
};

class HighfreqSummary {
public:
    using Clock = std::chrono::steady_clock;

    // Connects; false (with failure() set) when the port does not answer.
    bool connect(const std::string& address, int port);
    // Reads the records that arrive within wait (returns early once the stream has failed).
    void pump(std::chrono::milliseconds wait);
    // IMU samples per second since the previous call.
    double takeImuRate(Clock::time_point now);
    const std::optional<BatteryReading>& battery() const { return mBattery; }
    // Why no more records come; "" while the stream is read.
    const std::string& failure() const { return mFailure; }

private:
    HighfreqReader mReader;
    std::optional<BatteryReading> mBattery;
    unsigned mImuSamples = 0;
    Clock::time_point mWindowStart = Clock::now();
    std::string mFailure;
};

}  // namespace zvctl
