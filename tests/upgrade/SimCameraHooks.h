// Test support: camera hooks on the simulated camera, shaped like the camera manager's: readiness
// follows the SDK's hot-plug callbacks, and the upgrade reports whether the SDK call returned.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "upgrade/CameraUpgradeHooks.h"
#include "zv/ZvSdk.hpp"

namespace upgrade_test {

class SimCameraHooks {
public:
    SimCameraHooks() {
        auto list = mContext.queryDeviceList();
        if (list->deviceCount() > 0) {
            mDevice = list->getDevice(0);
            mReady = true;
        }
        mContext.setDeviceChangedCallback([this](auto removed, auto added) { onChanged(removed, added); });
    }

    // throwing: the upgrade lets SDK errors out instead of reporting false.
    CameraUpgradeHooks hooks(bool throwing = false) {
        return CameraUpgradeHooks{
            .identity = [this]() -> std::optional<CameraIdentity> {
                auto device = current();
                if (!device) {
                    return std::nullopt;
                }
                auto info = device->getDeviceInfo();
                return CameraIdentity{info->vid(), info->pid()};
            },
            .ready = [this] { return mReady.load(); },
            .upgrade = [this, throwing](const char* path) { return upgrade(path, throwing); },
            .markFailed = [this] { ++mFailedMarks; },
        };
    }
    int failedMarks() const { return mFailedMarks.load(); }

private:
    std::shared_ptr<zv::Device> current() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDevice;
    }
    bool upgrade(const char* path, bool throwing) {
        auto device = current();
        if (!device) {
            return false;
        }
        try {
            device->deviceUpgrade(path, zv::UpgradeCallback{}, false);
            return true;
        } catch (const zv::Error&) {
            if (throwing) {
                throw;
            }
            return false;
        }
    }
    void onChanged(const std::shared_ptr<zv::DeviceList>& removed, const std::shared_ptr<zv::DeviceList>& added) {
        if (removed && removed->deviceCount() > 0) {
            mReady = false;
        }
        if (added && added->deviceCount() > 0) {
            std::lock_guard<std::mutex> lock(mMutex);
            mDevice = added->getDevice(0);
            mReady = true;
        }
    }

    std::atomic<bool> mReady{false};
    std::atomic<int> mFailedMarks{0};
    std::mutex mMutex;  // guards mDevice
    std::shared_ptr<zv::Device> mDevice;
    zv::Context mContext{""};  // declared last: its callback stops before the fields above go
};

}  // namespace upgrade_test
