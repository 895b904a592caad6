// Battery thread: ticks once a second and publishes a gauge reading on every 11th tick.
#include "board/BatteryThread.h"

#include <pthread.h>
#include <system_error>

#include "common/Log.h"

BatteryThread::BatteryThread(std::shared_ptr<PeriodClock> clock, Reader reader, Publish publish)
    : mClock(std::move(clock)), mReader(std::move(reader)), mPublish(std::move(publish)) {}

BatteryThread::~BatteryThread() { stop(); }

// Calling start while the thread is joinable does nothing and returns true. Thread creation
// failure gives false. The naming result is ignored.
bool BatteryThread::start() {
    if (mThread.joinable()) {
        return true;
    }
    try {
        // The lambda holds this, so the destructor's stop() must join before the members go.
        mThread = std::jthread([this](std::stop_token stop) { run(stop); });
        pthread_setname_np(mThread.native_handle(), "BatteryThread");
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void BatteryThread::stop() {
    if (mThread.joinable()) {
        mThread.request_stop();
        mThread.join();
    }
}

void BatteryThread::run(std::stop_token stop) {
    // next moves on by exactly one second from the last target, not from the wake-up time, so the
    // reader's duration causes no drift.
    PeriodClock::time_point next = mClock->now();
    int ticks = 0;
    for (;;) {
        next += std::chrono::seconds(1);
        // A false return from sleepUntil ends the thread.
        if (!mClock->sleepUntil(next, stop)) {
            break;
        }
        // ticks counts 1 to 11, so the first reading comes 11 s after start and then every 11 s.
        if (++ticks < kTicksPerReading) {
            continue;
        }
        ticks = 0;
        mPublish(mReader());
    }
    Log::outf("[%d] cw2017 exit !\n", 412);
}
