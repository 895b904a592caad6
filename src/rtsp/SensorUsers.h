// Use count of each sensor across the streams of all ports: the first user starts it, the last stops it.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class SensorUsers {
public:
    // One per process, owned by the app and shared by the live sources of every RTSP server thread.
    // Joins the users of `sensor`, running `start` first when nobody uses it yet. False, and not
    // a user, when `start` fails or the sensor already streams another `config`. `start` runs
    // without the lock; users of the same sensor arriving meanwhile wait for its outcome.
    bool acquire(const void* sensor, const std::string& config, const std::function<bool()>& start);
    // Leaves; runs `stop` (without the lock) when this was the last user.
    void release(const void* sensor, const std::function<void()>& stop);
    // Users of the sensor now.
    int users(const void* sensor);

private:
    enum class Phase { Stopped, Starting, Running, Stopping };
    struct Entry {
        int users = 0;
        Phase phase = Phase::Stopped;
        std::string config;
    };

    std::mutex mMutex;
    std::condition_variable mPhaseChanged;      // a start or stop finished; with mMutex
    std::map<const void*, Entry> mEntries;      // guarded by mMutex; erased once stopped and unused
};
