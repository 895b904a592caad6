// Whether a device parameter record received from a client may be stored.
#pragma once

#include <cstdint>

class DeviceParamCheck {
public:
    // True for a whole record whose MAC text is twelve hexadecimal digits (either case) naming a
    // unicast address other than all zeros.
    static bool acceptable(const uint8_t* record, uint32_t length);
};
