// Test support: collects the frames the simulated camera delivers on its SDK thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "zv/ZvSdk.hpp"

// Collects frames delivered on the SDK thread, with their arrival times.
class FrameSink {
public:
    // Runs on the SDK thread; the frame and its arrival time are appended under one lock, so the
    // two vectors always have the same length and matching indexes.
    void operator()(const std::shared_ptr<zv::Frame>& frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(frame);
        arrivals_.push_back(std::chrono::steady_clock::now());
        cv_.notify_all();
    }

    // The callback captures this, so the sink must outlive any stream that still delivers to it.
    zv::FrameCallback callback() {
        return [this](std::shared_ptr<zv::Frame> frame) { (*this)(frame); };
    }

    bool waitFor(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate also counts frames that arrived before the call, and it guards against
        // spurious wakeups; the result is false if fewer than count frames arrive before the
        // timeout.
        return cv_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
    }

    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_.size();
    }

    // Returns a copy, so callers can iterate without holding the lock while the SDK thread keeps
    // appending.
    std::vector<std::shared_ptr<zv::Frame>> frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }

    std::vector<std::chrono::steady_clock::time_point> arrivals() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

private:
    // Guards frames_ and arrivals_ together, and is the mutex that cv_ waits on.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<zv::Frame>> frames_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};
