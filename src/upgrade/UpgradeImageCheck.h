// Decides what an uploaded file is before anything is flashed: a camera image by its 100-byte
// trailer, a board image by the start of its archive and its exact length.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "upgrade/CameraUpgradeHooks.h"

class UpgradeImageCheck {
public:
    using IdentityQuery = std::function<std::optional<CameraIdentity>()>;

    static constexpr size_t kTrailerBytes = 100;
    static constexpr size_t kBoardPrefixBytes = 40;

    // True when the file ends in a camera image trailer for the attached camera (asked through
    // camera after the trailer was read). An image for product 1704 also fits a camera that
    // reports 3072. Every failure is logged and false; nothing is changed.
    static bool zv_upgrade_VIVuviImage_check(const std::string& path, const IdentityQuery& camera);
    // True when the file starts with the board's sysupgrade archive directory and holds exactly
    // expectedLength bytes. Every failure is logged and false; nothing is changed.
    static bool zv_upgrade_ZiduzirImage_check(const std::string& path, unsigned long expectedLength);
};
