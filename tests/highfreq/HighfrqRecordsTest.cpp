// Tests of the key and battery record layouts.
#include "highfreq/HighfrqRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reads two bytes little-endian; for example, bytes 0x15 and 0x00 give 21.
uint16_t le16(const HighfrqRecords::Record& r, size_t at) { return static_cast<uint16_t>(r[at] | r[at + 1] << 8); }
// Builds the value least significant byte first from single bytes, so it works at any offset,
// including the unaligned offsets 13 and 17.
uint32_t le32(const HighfrqRecords::Record& r, size_t at) {
    return static_cast<uint32_t>(r[at]) | static_cast<uint32_t>(r[at + 1]) << 8 | static_cast<uint32_t>(r[at + 2]) << 16 |
           static_cast<uint32_t>(r[at + 3]) << 24;
}

// Both record layouts share these 12 leading bytes, which differ only in the type byte at offset
// 0: 2 for a key record, 3 for a battery record.
void expectPrefix(const HighfrqRecords::Record& r, uint8_t type) {
    const uint8_t prefix[12] = {type, 0, 16, 1, 0, 0, 0, 0, 0x21, 0x43, 0, 0};
    EXPECT_EQ(std::memcmp(r.data(), prefix, sizeof prefix), 0);
}

// Every byte from `from` on is zero.
void expectZeroFrom(const HighfrqRecords::Record& r, size_t from) {
    for (size_t i = from; i < r.size(); ++i) {
        // ASSERT_EQ leaves the helper at the first nonzero byte, so a bad record reports one byte
        // rather than every byte after it.
        ASSERT_EQ(r[i], 0) << "byte " << i;
    }
}

struct KeyCase {
    uint16_t keyId;
    int kind;
    uint16_t code;
};

class KeyRecordTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyRecordTest, CarriesKeyIdAndCode) {
    const KeyCase c = GetParam();
    EXPECT_EQ(HighfrqRecords::keyEventCode(c.keyId, c.kind), c.code);
    const HighfrqRecords::Record r = HighfrqRecords::keyRecord(c.keyId, c.kind);
    ASSERT_EQ(r.size(), 248u);
    expectPrefix(r, 2);
    // Key layout: bytes 12 to 15 are zero, the key id is at 16, the code is at 18, and everything
    // from 20 on is zero.
    EXPECT_EQ(le32(r, 12), 0u);
    EXPECT_EQ(le16(r, 16), c.keyId);
    EXPECT_EQ(le16(r, 18), c.code);
    expectZeroFrom(r, 20);
}

// Key 20 maps kinds 0, 1 and 2 to codes 1, 2 and 3, and any other kind (3, -1) to 0; key 21 maps
// only kinds 0 and 1, to codes 1 and 2.
INSTANTIATE_TEST_SUITE_P(EveryKeyAndKind, KeyRecordTest,
                         testing::Values(KeyCase{20, 0, 1}, KeyCase{20, 1, 2}, KeyCase{20, 2, 3}, KeyCase{20, 3, 0},
                                         KeyCase{20, -1, 0}, KeyCase{21, 0, 1}, KeyCase{21, 1, 2},
                                         KeyCase{21, 2, 0}, KeyCase{21, 7, 0}),
                         [](const testing::TestParamInfo<KeyCase>& c) {
                             // The case index keeps names unique and keeps the minus sign of kind
                             // -1 out of them.
                             return "key" + std::to_string(c.param.keyId) + "_case" + std::to_string(c.index);
                         });

struct BatteryCase {
    int capacity;
    int millivolts;
    uint32_t sentCapacity;
};

class BatteryRecordTest : public testing::TestWithParam<BatteryCase> {};

TEST_P(BatteryRecordTest, CarriesCapacityAndVoltageUnaligned) {
    const BatteryCase c = GetParam();
    const HighfrqRecords::Record r = HighfrqRecords::batteryRecord(c.capacity, c.millivolts);
    ASSERT_EQ(r.size(), 248u);
    expectPrefix(r, 3);
    // Battery layout: byte 12 is 1, the capacity is at 13 and the millivolts at 17, both as
    // unaligned 4-byte values, and everything from 21 on is zero.
    EXPECT_EQ(r[12], 1);
    EXPECT_EQ(le32(r, 13), c.sentCapacity);
    EXPECT_EQ(le32(r, 17), static_cast<uint32_t>(c.millivolts));
    expectZeroFrom(r, 21);
}

// A capacity of 0 is sent as 1 and the others as given; 0x12345 shows the voltage keeps more than
// 16 bits.
INSTANTIATE_TEST_SUITE_P(Readings, BatteryRecordTest,
                         testing::Values(BatteryCase{0, 3300, 1}, BatteryCase{1, 3400, 1},
                                         BatteryCase{57, 3875, 57}, BatteryCase{100, 4200, 100},
                                         BatteryCase{42, 0x12345, 42}),
                         [](const testing::TestParamInfo<BatteryCase>& c) {
                             return "capacity" + std::to_string(c.param.capacity) + "_mv" +
                                    std::to_string(c.param.millivolts);
                         });

}  // namespace
