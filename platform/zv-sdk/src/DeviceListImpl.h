// What a zv::DeviceList stands for here: the simulated cameras of one enumeration or one notification.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "sim/SimCamera.h"
#include "zv/Device.hpp"

namespace zv {

class DeviceList::Impl {
public:
    using Cameras = std::vector<std::shared_ptr<sim::SimCamera>>;

    explicit Impl(Cameras cameras) : cameras_(std::move(cameras)) {}

    static std::shared_ptr<DeviceList> wrap(Cameras cameras) {
        return std::make_shared<DeviceList>(std::make_shared<Impl>(std::move(cameras)));
    }

    const Cameras& cameras() const { return cameras_; }

private:
    const Cameras cameras_;
};

}  // namespace zv
