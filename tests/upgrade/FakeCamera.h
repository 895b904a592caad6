// Test camera for the upgrade: an identity, readiness that follows a scripted restart after an
// upgrade, and an upgrade call that succeeds, fails or throws an SDK error.
#pragma once

#include <atomic>
#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "upgrade/CameraUpgradeHooks.h"
#include "zv/Error.hpp"

namespace upgrade_test {

class FakeCamera {
public:
    enum class Outcome { Success, Failure, SdkError };

    static constexpr int kVendorId = 0x2F5A;

    // Attached camera; empty means none.
    std::optional<CameraIdentity> identity{CameraIdentity{kVendorId, 0x0C00}};
    Outcome outcome = Outcome::Success;
    // After a successful upgrade the camera is absent for this many readiness checks, then
    // ready again; INT_MAX means it never comes back.
    int absentChecks = 3;
    bool identityThrows = false;

    CameraUpgradeHooks hooks() {
        return CameraUpgradeHooks{
            .identity = [this] { return askIdentity(); },
            .ready = [this] { return ready(); },
            .upgrade = [this](const char* path) { return upgrade(path); },
            .markFailed = [this] { ++mFailedMarks; },
        };
    }

    int failedMarks() const { return mFailedMarks.load(); }
    std::vector<std::string> upgradedPaths() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mPaths;
    }

private:
    std::optional<CameraIdentity> askIdentity() const {
        if (identityThrows) {
            throw zv::Error("Device::getDeviceInfo", "", "camera disconnected", ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED);
        }
        return identity;
    }
    bool ready() {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!identity) {
            return false;
        }
        if (mRestarting && mAbsentLeft > 0) {
            if (mAbsentLeft != INT_MAX) {
                --mAbsentLeft;
            }
            return false;
        }
        return true;
    }
    bool upgrade(const char* path) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mPaths.emplace_back(path);
        }
        if (outcome == Outcome::SdkError) {
            throw zv::Error("Device::deviceUpgrade", path, "camera disconnected", ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED);
        }
        if (outcome == Outcome::Failure) {
            return false;
        }
        std::lock_guard<std::mutex> lock(mMutex);
        mRestarting = true;
        mAbsentLeft = absentChecks;
        return true;
    }

    std::atomic<int> mFailedMarks{0};
    mutable std::mutex mMutex;  // guards the fields below
    std::vector<std::string> mPaths;
    bool mRestarting = false;
    int mAbsentLeft = 0;
};

}  // namespace upgrade_test
