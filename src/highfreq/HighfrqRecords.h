// Builders of the fixed-layout 248-byte key and battery records sent on the high-frequency port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class HighfrqRecords {
public:
    static constexpr size_t kRecordSize = 248;
    static constexpr uint8_t kTypeKey = 2;
    static constexpr uint8_t kTypeBattery = 3;
    static constexpr uint16_t kFirstKeyId = 20;
    static constexpr uint16_t kResetKeyId = 21;
    // Key monitor event kinds.
    static constexpr int kSingleClick = 0;
    static constexpr int kLongPress = 1;
    static constexpr int kDoubleClick = 2;

    using Record = std::array<uint8_t, kRecordSize>;

    // The code a key record carries for a key monitor's event kind; 0 for anything unknown.
    static uint16_t keyEventCode(uint16_t keyId, int kind);
    static Record keyRecord(uint16_t keyId, int kind);
    // Capacity in percent (0 is sent as 1, so a reader never sees an empty battery), voltage in mV.
    static Record batteryRecord(int capacity, int millivolts);

private:
    static Record withPrefix(uint8_t type);
};
