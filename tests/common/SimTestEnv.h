// Test environment of everything that talks to the simulated camera: a fresh board root per
// test, the default camera model, no faults, frames flowing, fast upgrades.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/ScopedBoardRoot.h"
#include "zv/ZvSdk.hpp"
#include "zv/sim/SimControl.hpp"

class SimTestEnv : public ::testing::Test {
protected:
    void SetUp() override {
        zv::sim::setModel("default");
        zv::sim::clearFaults();
        zv::sim::setFramesStopped(false);
        zv::sim::setUpgradeDuration(std::chrono::milliseconds(200));
    }
    void TearDown() override {
        zv::sim::clearFaults();
        zv::sim::setFramesStopped(false);
        zv::sim::setModel("default");
    }

    // Device 0 of the attached simulated camera.
    static std::shared_ptr<zv::Device> simDevice() {
        zv::Context context("");
        return context.queryDeviceList()->getDevice(0);
    }
    // Device 0 of the context's list, or empty when no camera is attached.
    static std::shared_ptr<zv::Device> firstDevice(zv::Context& context) {
        auto list = context.queryDeviceList();
        return list->deviceCount() > 0 ? list->getDevice(0) : nullptr;
    }

    // A frame with a payload of the given size.
    static std::shared_ptr<zv::Frame> frameOfSize(size_t bytes, uint64_t index = 0) {
        auto payload = std::make_shared<const std::vector<uint8_t>>(bytes, uint8_t{7});
        return std::make_shared<zv::Frame>(ZV_FMT_MJPEG, 640, 480, index, index, payload);
    }

    ScopedBoardRoot mBoardRoot{"zv-test"};
    std::string mRoot = mBoardRoot.path();
};
