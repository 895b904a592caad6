// Shared fixture of the simulated camera tests: a fresh default camera, no faults, fast upgrades.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "common/ScopedBoardRoot.h"
#include "zv/ZvSdk.hpp"
#include "zv/sim/SimControl.hpp"

class SimCameraTest : public ::testing::Test {
protected:
    // Resets the simulator's process-wide settings so each test starts on the default model with
    // no faults, frames flowing and a 200 ms upgrade, whatever an earlier test left behind.
    void SetUp() override {
        zv::sim::setModel("default");
        zv::sim::clearFaults();
        zv::sim::setFramesStopped(false);
        zv::sim::setUpgradeDuration(std::chrono::milliseconds(200));
    }

    // Undoes any faults, stopped frames or model change a test made, so tests in other fixtures
    // also meet the default simulator.
    void TearDown() override {
        zv::sim::clearFaults();
        zv::sim::setFramesStopped(false);
        zv::sim::setModel("default");
    }

    std::shared_ptr<zv::Device> firstDevice(zv::Context& context) {
        auto list = context.queryDeviceList();
        // Returns null when the query finds no device, so callers must check the result before
        // using it.
        return list->deviceCount() > 0 ? list->getDevice(0) : nullptr;
    }

    ScopedBoardRoot boardRoot{"zvsdk-test"};
    // Declared after boardRoot because members initialize in declaration order and this one reads
    // boardRoot's path.
    std::string tempDir = boardRoot.path();
};

// Collects frames delivered on the SDK thread, with their arrival times.
class FrameSink {
public:
    // Called on the SDK thread; both vectors are appended under one lock so entry i of each
    // describes the same frame, and notify_all wakes any waiting waitFor.
    void operator()(const std::shared_ptr<zv::Frame>& frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(frame);
        arrivals_.push_back(std::chrono::steady_clock::now());
        cv_.notify_all();
    }

    zv::FrameCallback callback() {
        // The lambda captures this, so the sink must outlive every registration of the returned
        // callback.
        return [this](std::shared_ptr<zv::Frame> frame) { (*this)(frame); };
    }

    bool waitFor(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is checked before sleeping and after each wake, so frames that came
        // earlier count and spurious wakeups are ignored; false means fewer than count frames
        // arrived within the timeout.
        return cv_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
    }

    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_.size();
    }

    // Returns a copy taken under the lock, so the caller can walk it while the SDK thread keeps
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
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<zv::Frame>> frames_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};
