// Key and battery records: the shared 12-byte prefix and the little-endian fields after it.
#include "highfreq/HighfrqRecords.h"

namespace {

void putLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Writes the least significant byte first: 0x4321 becomes 21 43 00 00.
void putLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

// Record{} starts all 248 bytes at zero, so the prefix sets only byte 0 (the type), bytes 2 and 3
// and bytes 8 to 11, and each builder writes its own fields from byte 12 on.
HighfrqRecords::Record HighfrqRecords::withPrefix(uint8_t type) {
    Record record{};
    record[0] = type;
    record[2] = 16;
    record[3] = 1;
    putLe32(&record[8], 0x4321);
    return record;
}

uint16_t HighfrqRecords::keyEventCode(uint16_t keyId, int kind) {
    switch (kind) {
        case kSingleClick:
            return 1;
        case kLongPress:
            return 2;
        case kDoubleClick:
            // A double click on the reset key yields 0, the same code as an unknown kind.
            return keyId == kResetKeyId ? 0 : 3;
        default:
            return 0;
    }
}

HighfrqRecords::Record HighfrqRecords::keyRecord(uint16_t keyId, int kind) {
    Record record = withPrefix(kTypeKey);
    // The key id goes in bytes 16 and 17 and the event code in bytes 18 and 19; bytes 12 to 15
    // stay zero.
    putLe16(&record[16], keyId);
    putLe16(&record[18], keyEventCode(keyId, kind));
    return record;
}

HighfrqRecords::Record HighfrqRecords::batteryRecord(int capacity, int millivolts) {
    Record record = withPrefix(kTypeBattery);
    // With byte 12 set, the 32-bit fields start at the odd offsets 13 and 17; putLe32 writes one
    // byte at a time, so the offset needs no alignment.
    record[12] = 1;
    putLe32(&record[13], static_cast<uint32_t>(capacity == 0 ? 1 : capacity));
    putLe32(&record[17], static_cast<uint32_t>(millivolts));
    return record;
}
