// Use count of each sensor: start on the first user, stop after the last.
#include "rtsp/SensorUsers.h"

// Loops because a wait gives up the lock, so the entry's phase is read again after each wake.
// Example: a second caller finds Starting and waits; once that start succeeds it finds Running
// and, if its config matches, joins with users 2.
bool SensorUsers::acquire(const void* sensor, const std::string& config, const std::function<bool()>& start) {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        // An unknown sensor gets a fresh Stopped entry with no users here.
        Entry& entry = mEntries[sensor];
        if (entry.phase == Phase::Running) {
            if (entry.config != config) {
                return false;
            }
            ++entry.users;
            return true;
        }
        if (entry.phase == Phase::Stopped) {
            entry.phase = Phase::Starting;
            entry.config = config;
            lock.unlock();
            const bool started = start();
            lock.lock();
            Entry& after = mEntries[sensor];
            after.phase = started ? Phase::Running : Phase::Stopped;
            after.users += started ? 1 : 0;
            // A failed start leaves nobody, so the entry is removed and the next caller starts
            // anew.
            if (!started && after.users == 0) {
                mEntries.erase(sensor);
            }
            mPhaseChanged.notify_all();
            return started;
        }
        mPhaseChanged.wait(lock);  // Starting or Stopping: decide once that is over
    }
}

void SensorUsers::release(const void* sensor, const std::function<void()>& stop) {
    std::unique_lock<std::mutex> lock(mMutex);
    auto it = mEntries.find(sensor);
    // An unknown sensor, or one with no users, is ignored; otherwise only the decrement that
    // reaches zero goes on to stop it.
    if (it == mEntries.end() || it->second.users <= 0 || --it->second.users > 0) {
        return;
    }
    it->second.phase = Phase::Stopping;
    lock.unlock();
    stop();
    lock.lock();
    it = mEntries.find(sensor);
    if (it != mEntries.end()) {
        it->second.phase = Phase::Stopped;
        if (it->second.users == 0) {
            mEntries.erase(it);
        }
    }
    mPhaseChanged.notify_all();
}

int SensorUsers::users(const void* sensor) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mEntries.find(sensor);
    return it == mEntries.end() ? 0 : it->second.users;
}
