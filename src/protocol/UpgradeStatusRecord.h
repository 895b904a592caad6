// The upgrade progress record clients read as property 1006 (260 bytes, little-endian).
#pragma once

#include <cstdint>

// The record's status codes.
enum class UpgradePhase : int16_t {
    Prepare = 0,  // also where a finished upload leaves the record
    Verify = 1,   // also set on every camera connection
    Upgrading = 2,
    Completed = 3,
    Uploading = 4,
    CompletedReboot = 5,
    VerificationFailed = -1,
    CameraFailed = -6,
};

constexpr int upgradeCode(UpgradePhase phase) { return static_cast<int>(phase); }

struct UpgradeStatus {
    int16_t status;
    int16_t percentage;
    char message[256];
};
static_assert(sizeof(UpgradeStatus) == 260);
