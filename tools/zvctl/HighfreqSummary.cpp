// Keeps up with the high-frequency stream for a refreshing screen: the last battery reading and
// the IMU rate, read between screens on the caller's thread.
#include "HighfreqSummary.h"

#include <thread>

namespace zvctl {

bool HighfreqSummary::connect(const std::string& address, int port) {
    // The IMU window starts at connect even when connecting fails, so the first takeImuRate covers
    // only the time since then.
    mWindowStart = Clock::now();
    if (mReader.connect(address, port)) return true;
    mFailure = "cannot reach the high-frequency stream at " + address + ":" + std::to_string(port);
    return false;
}

void HighfreqSummary::pump(std::chrono::milliseconds wait) {
    const auto end = Clock::now() + wait;
    // After a failure the wait is slept out, so a caller that loops on pump keeps its pace instead
    // of spinning.
    if (!mFailure.empty()) {
        std::this_thread::sleep_until(end);
        return;
    }
    HighfreqRecord record;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        // Each read may use only what is left of wait; 0 means nothing arrived in that time, so
        // the slice ends early.
        const int got = mReader.next(record, std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
        if (got < 0) {
            mFailure = mReader.failure();
            std::this_thread::sleep_until(end);
            return;
        }
        if (got == 0) return;
        if (record.kind == HighfreqRecord::Kind::Imu) ++mImuSamples;
        if (record.kind == HighfreqRecord::Kind::Battery) {
            // Stamped with its arrival time, so callers can show how old the reading is.
            mBattery = BatteryReading{record.percent, record.millivolts, Clock::now()};
        }
    }
}

double HighfreqSummary::takeImuRate(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - mWindowStart).count();
    // For example, 250 samples since a window start 2.5 s ago give 100 Hz; the count and the start
    // are then reset for the next window.
    const double rate = seconds > 0 ? mImuSamples / seconds : 0;
    mImuSamples = 0;
    mWindowStart = now;
    return rate;
}

}  // namespace zvctl
