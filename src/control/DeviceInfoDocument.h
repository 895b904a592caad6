// The device-information JSON document clients read as raw data 4041.
#pragma once

#include <optional>
#include <string>

#include "control/InterfaceMac.h"

namespace control {

class DeviceInfoDocument {
public:
    // What the attached camera reports about itself.
    struct CameraInfo {
        std::string name;
        std::string firmwareVersion;
        std::string serialNumber;
        int pid = 0;
        std::string connectionType;
    };

    // The formatted document: an "ExtensionInfo" object with the camera's entries ("N/A" and "0"
    // without a camera), the SSID made from the last three bytes of mac, and the box's version.
    static std::string build(const std::optional<CameraInfo>& camera, const InterfaceMac::Address& mac);
    // "Mervane_Scan_Quilla_" and MAC bytes 3 to 5 in upper-case hex.
    static std::string ssid(const InterfaceMac::Address& mac);
};

}  // namespace control
