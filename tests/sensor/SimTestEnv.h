// Test environment: a fresh board root per test and helpers to reach the simulated camera.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ScopedBoardRoot.h"
#include "zv/ZvSdk.hpp"
#include "zv/sim/SimControl.hpp"

class SimTestEnv : public ::testing::Test {
protected:
    void SetUp() override {
        zv::sim::clearFaults();
        zv::sim::setModel("default");
    }
    void TearDown() override {
        zv::sim::clearFaults();
    }

    // Device 0 of the attached simulated camera.
    static std::shared_ptr<zv::Device> simDevice() {
        zv::Context context("");
        return context.queryDeviceList()->getDevice(0);
    }

    // A frame with a payload of the given size.
    static std::shared_ptr<zv::Frame> frameOfSize(size_t bytes, uint64_t index = 0) {
        auto payload = std::make_shared<const std::vector<uint8_t>>(bytes, uint8_t{7});
        return std::make_shared<zv::Frame>(ZV_FMT_MJPEG, 640, 480, index, index, payload);
    }

    ScopedBoardRoot mBoardRoot{"zv-test"};
    std::string mRoot = mBoardRoot.path();
};
