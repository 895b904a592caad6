// Whether a device parameter record received from a client may be stored.
#include "stream_service/DeviceParamCheck.h"

#include <cctype>
#include <cstddef>
#include <cstring>

#include "board/ZVWifiDeviceParam.h"

bool DeviceParamCheck::acceptable(const uint8_t* record, uint32_t length) {
    if (record == nullptr || length < kWifiDeviceParamRecordSize) {
        return false;
    }
    const uint8_t* mac = record + offsetof(ZVWifiDeviceParam, mac);
    constexpr size_t kDigits = 12;
    if (strnlen(reinterpret_cast<const char*>(mac), sizeof(ZVWifiDeviceParam::mac)) != kDigits) {
        return false;
    }
    bool allZero = true;
    for (size_t i = 0; i < kDigits; ++i) {
        if (!std::isxdigit(mac[i])) {
            return false;
        }
        allZero = allZero && mac[i] == '0';
    }
    // The low bit of the first byte (second digit) marks a group address.
    const int second = std::isdigit(mac[1]) ? mac[1] - '0' : std::tolower(mac[1]) - 'a' + 10;
    return !allZero && (second & 1) == 0;
}
