// Capability tables and raw-data reads through the property handler on the simulated camera.
#include <gtest/gtest.h>

#include <set>

#include "PropertyHandlerFixture.h"
#include "stream_service/StreamCapabilityTables.h"

namespace {

class StreamCapabilityTablesTest : public PropertyHandlerFixture {};

// One decoded profile-list entry.
struct Entry {
    int type;
    uint32_t width;
    uint32_t height;
    uint32_t fps;
    uint32_t code;
};

// Reads little-endian values; u32 joins two u16 halves.
uint16_t u16(const std::vector<uint8_t>& b, size_t o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }
uint32_t u32(const std::vector<uint8_t>& b, size_t o) { return u16(b, o) | (static_cast<uint32_t>(u16(b, o + 2)) << 16); }

// The table holds the entry size at offset 0, the count at 2, and then 18-byte entries from offset
// 4: a u16 type followed by u32 width, height, fps and code.
std::vector<Entry> entries(const std::vector<uint8_t>& table) {
    std::vector<Entry> out;
    for (size_t i = 0; i < u16(table, 2); ++i) {
        const size_t o = 4 + 18 * i;
        out.push_back({u16(table, o), u32(table, o + 2), u32(table, o + 6), u32(table, o + 10), u32(table, o + 14)});
    }
    return out;
}

}  // namespace

// Types 4 and 5 have height 0 and are skipped. Every other entry needs a nonzero code. Each
// infrared entry (types 1, 6, 7) with the fourcc of format 9 must be followed by the fourcc of
// MJPEG and then a same-width entry with the fourcc of format 21.
TEST_F(StreamCapabilityTablesTest, ProfileListHasTheListableProfilesAndTheExtraInfraredEntries) {
    openCamera();
    bool ok = false;
    const std::vector<uint8_t> table = get(4033, ZV_PROPERTY_TYPE_RAW_DATA, 2048, &ok);
    ASSERT_TRUE(ok);
    ASSERT_GE(table.size(), 4u);
    EXPECT_EQ(u16(table, 0), 18);
    const std::vector<Entry> list = entries(table);
    EXPECT_EQ(table.size(), 4 + 18 * list.size());
    std::set<uint32_t> codes;
    bool imu = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const Entry& e = list[i];
        if (e.type == 4 || e.type == 5) {
            imu = true;
            EXPECT_EQ(e.height, 0u);
            continue;
        }
        codes.insert(e.code);
        EXPECT_NE(e.code, 0u);
        // Every Y8 infrared profile is followed by its MJPG and, on this camera, its RLE entry.
        if ((e.type == 1 || e.type == 6 || e.type == 7) && e.code == 0x59382020) {
            ASSERT_LT(i + 2, list.size());
            EXPECT_EQ(list[i + 1].code, 0x4D4A5047u);
            EXPECT_EQ(list[i + 2].code, 0x524C4520u);
            EXPECT_EQ(list[i + 2].width, e.width);
        }
    }
    EXPECT_TRUE(imu);
    EXPECT_TRUE(codes.count(0x59382020));
}

// A capacity of 4 + 54 + 5 = 63 bytes returns 58: three whole entries with the count field set to
// 3, and the 5 spare bytes left unused.
TEST_F(StreamCapabilityTablesTest, ProfileListIsCutToWholeEntriesThatFit) {
    openCamera();
    const std::vector<uint8_t> table = get(4033, ZV_PROPERTY_TYPE_RAW_DATA, 4 + 18 * 3 + 5);
    ASSERT_EQ(table.size(), 4u + 18 * 3);
    EXPECT_EQ(u16(table, 2), 3);
}

// The port table is 4 + 6 * 10 = 64 bytes, entry size 10 and count 6. Each entry is a u32, a u32
// and a u16.
TEST_F(StreamCapabilityTablesTest, PortTableIsTheFixedSixEntries) {
    openCamera();
    const std::vector<uint8_t> table = get(4043, ZV_PROPERTY_TYPE_RAW_DATA, 2048);
    ASSERT_EQ(table.size(), 64u);
    EXPECT_EQ(u16(table, 0), 10);
    EXPECT_EQ(u16(table, 2), 6);
    const uint32_t expected[6][3] = {{18, 1, 8556}, {18, 2, 8888}, {18, 3, 8554},
                                     {17, 4, 8900}, {18, 6, 8556}, {18, 7, 8557}};
    for (size_t i = 0; i < 6; ++i) {
        const size_t o = 4 + 10 * i;
        EXPECT_EQ(u32(table, o), expected[i][0]) << i;
        EXPECT_EQ(u32(table, o + 4), expected[i][1]) << i;
        EXPECT_EQ(u16(table, o + 8), expected[i][2]) << i;
    }
}

// Property 4036 gives 1536 bytes. Every 97th byte is checked against the simulated camera's
// pattern. The unsupported property 4050 returns ok with no bytes.
TEST_F(StreamCapabilityTablesTest, RawDataIsAssembledFromChunks) {
    openCamera();
    bool ok = false;
    const std::vector<uint8_t> blob = get(4036, ZV_PROPERTY_TYPE_RAW_DATA, 2048, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(blob.size(), 1536u);
    for (size_t i = 0; i < blob.size(); i += 97) {
        EXPECT_EQ(blob[i], static_cast<uint8_t>((i * 31 + 7) ^ (i >> 3))) << i;
    }
    const std::vector<uint8_t> unsupported = get(4050, ZV_PROPERTY_TYPE_RAW_DATA, 2048, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(unsupported.empty());
}

// The buffer has 16 guard bytes past the stated capacity of 1024. The 1536-byte blob is refused,
// the length stays within the capacity, and the guard bytes keep 0xEE.
TEST_F(StreamCapabilityTablesTest, RawDataLargerThanTheBufferIsRefusedWithoutWritingPastIt) {
    openCamera();
    std::vector<uint8_t> buffer(1024 + 16, 0xEE);
    uint32_t length = 0;
    bool ok = true;
    mHandler.handleNormalFunc(static_cast<ZVPropertyID>(4036), ZV_PROPERTY_TYPE_RAW_DATA, false, buffer.data(),
                              &length, 1024, ok);
    EXPECT_FALSE(ok);
    EXPECT_LE(length, 1024u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 1024, buffer.end()), std::vector<uint8_t>(16, 0xEE));
}

// fourcc puts the first character in the high byte. Formats 8 and 6 (y16 and h264 in the name
// table) have no code and give 0.
TEST(StreamCapabilityFourccTest, CodesPutTheFirstCharacterInTheHighByte) {
    EXPECT_EQ(StreamCapabilityTables::fourcc(ZV_FMT_MJPEG), 0x4D4A5047u);
    EXPECT_EQ(StreamCapabilityTables::fourcc(static_cast<ZVFormat>(9)), 0x59382020u);
    EXPECT_EQ(StreamCapabilityTables::fourcc(static_cast<ZVFormat>(10)), 0x59313020u);
    EXPECT_EQ(StreamCapabilityTables::fourcc(static_cast<ZVFormat>(24)), 0x59313420u);
    EXPECT_EQ(StreamCapabilityTables::fourcc(static_cast<ZVFormat>(21)), 0x524C4520u);
    EXPECT_EQ(StreamCapabilityTables::fourcc(static_cast<ZVFormat>(8)), 0u);
    EXPECT_EQ(StreamCapabilityTables::fourcc(static_cast<ZVFormat>(6)), 0u);
}
