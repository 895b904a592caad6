// Runs the simulated bus's delayed events (re-enumeration after an upgrade or reboot) on one SDK thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace zv::sim {

class Scheduler {
public:
    Scheduler();
    // Drops pending tasks and joins the thread.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void after(std::chrono::steady_clock::duration delay, std::function<void()> task);
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    // Ordered by due time, then by submission.
    std::map<std::pair<std::chrono::steady_clock::time_point, uint64_t>, std::function<void()>> tasks_;
    uint64_t sequence_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zv::sim
