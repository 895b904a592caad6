// The upgrade progress record clients read as property 1006 (260 bytes, little-endian).
#pragma once

#include <cstdint>

struct UpgradeStatus {
    int16_t status;
    int16_t percentage;
    char message[256];
};
static_assert(sizeof(UpgradeStatus) == 260);
