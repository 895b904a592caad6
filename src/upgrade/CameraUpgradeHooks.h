// What the firmware upgrade needs of the camera manager, lent by the app as functions so that
// this library does not depend on the camera code.
#pragma once

#include <functional>
#include <optional>

// The USB identity the attached camera reports.
struct CameraIdentity {
    int vendorId = 0;
    int productId = 0;
};

struct CameraUpgradeHooks {
    // The attached camera's identity; empty when no camera is attached. May throw an SDK error
    // (a camera that leaves while it is asked); callers treat that as no camera.
    std::function<std::optional<CameraIdentity>()> identity;
    // True while a camera is attached and usable.
    std::function<bool()> ready;
    // Flashes the camera with the firmware file at path and blocks until the SDK call returns;
    // true only when it returned normally. The camera restarts and enumerates again afterwards.
    std::function<bool(const char* path)> upgrade;
    // Records that a camera firmware upgrade did not complete.
    std::function<void()> markFailed;
};
