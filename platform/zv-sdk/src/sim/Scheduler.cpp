// Runs the simulated bus's delayed events (re-enumeration after an upgrade or reboot) on one SDK thread.
#include "sim/Scheduler.h"

#include <cstdio>
#include <exception>

#include "sim/ThreadName.h"

namespace zv::sim {

// The worker starts in the constructor body, after the mutex, task map and flags are constructed,
// because run() uses them at once.
Scheduler::Scheduler() { thread_ = std::thread(&Scheduler::run, this); }

Scheduler::~Scheduler() { stop(); }

// Clearing under the lock means pending tasks never run after this point. A second call finds the
// thread no longer joinable and just returns.
void Scheduler::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Scheduler::after(std::chrono::steady_clock::duration delay, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        // The sequence number breaks ties, so tasks with equal due times all stay in the map and
        // run in submission order.
        tasks_.emplace(std::make_pair(std::chrono::steady_clock::now() + delay, sequence_++), std::move(task));
    }
    wake_.notify_all();
}

void Scheduler::run() {
    ThreadName::set("bus");
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = tasks_.begin()->first.first;
        if (std::chrono::steady_clock::now() < due) {
            // Sleeps until the earliest due time. An earlier task added meanwhile wakes it through
            // notify_all, and the loop re-reads the head.
            wake_.wait_until(lock, due);
            continue;
        }
        auto task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        // Runs the task unlocked so it can call after() itself. Exceptions are logged and
        // swallowed so one failing task does not end the thread.
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zvsim: bus task failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "zvsim: bus task failed\n");
        }
        lock.lock();
    }
}

}  // namespace zv::sim
