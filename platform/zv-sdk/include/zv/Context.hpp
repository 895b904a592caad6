// Entry point of the SDK: device enumeration and hot-plug notifications.
#pragma once

#include <functional>
#include <memory>

#include "zv/Device.hpp"

namespace zv {

using DeviceChangedCallback =
    std::function<void(std::shared_ptr<DeviceList> removed, std::shared_ptr<DeviceList> added)>;

class Context {
public:
    explicit Context(const char* configPath = "");
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    std::shared_ptr<DeviceList> queryDeviceList();
    // Called on an SDK thread whenever a camera leaves or arrives.
    void setDeviceChangedCallback(DeviceChangedCallback callback);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace zv
