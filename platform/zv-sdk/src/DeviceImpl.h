// What a zv::Device handle stands for here: one enumeration of the simulated camera.
#pragma once

#include <memory>
#include <utility>

#include "sim/SimCamera.h"
#include "zv/Device.hpp"

namespace zv {

class Device::Impl {
public:
    explicit Impl(std::shared_ptr<sim::SimCamera> camera) : camera_(std::move(camera)) {}

    static std::shared_ptr<Device> wrap(std::shared_ptr<sim::SimCamera> camera) {
        return std::make_shared<Device>(std::make_shared<Impl>(std::move(camera)));
    }

    sim::SimCamera& camera() const { return *camera_; }
    const std::shared_ptr<sim::SimCamera>& cameraPtr() const { return camera_; }

private:
    const std::shared_ptr<sim::SimCamera> camera_;
};

}  // namespace zv
