// Tests of indexed parameter reads and writes on the simulated board's e2p file.
#include "board/WifiDeviceParamStorage.h"

#include "common/TempBoardRoot.h"

namespace {


// The parameters live in this file, and the same bytes can also be read as /lib/firmware/e2p.
constexpr const char* kParamFile = "/overlay/upper/lib/firmware/e2p";

class WifiDeviceParamStorageTest : public PreparedBoardRoot {};

TEST_F(WifiDeviceParamStorageTest, OffsetsByIndex) {
    // Offsets do not rise with the index: 902 and 4 sit among values in the 4000s.
    const int expected[] = {4096, 902, 4228, 4232, 4236, 4, 4368, 4496, 4500};
    for (int index = 0; index < 9; ++index) {
        EXPECT_EQ(ZVWifiDeviceParamOffset(index), expected[index]) << "index " << index;
    }
    // Indices outside 0 to 8 give -22 in place of an offset.
    EXPECT_EQ(ZVWifiDeviceParamOffset(9), -22);
    EXPECT_EQ(ZVWifiDeviceParamOffset(-1), -22);
}

TEST_F(WifiDeviceParamStorageTest, WritingTheMacChangesBytesFourToNineOnly) {
    std::vector<uint8_t> before = readBytes(kParamFile);
    // The largest offset, 4500, must fall inside the file for the byte comparison below to cover
    // it.
    ASSERT_GT(before.size(), 4500u);
    const char mac[6] = {'\xA1', '\xB2', '\xC3', '\xD4', '\xE5', '\xF6'};
    EXPECT_EQ(writeWifiDeviceParam(kParamMac, mac, 6), 0);
    std::vector<uint8_t> after = readBytes(kParamFile);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        // Bytes 4 to 9 must hold the six MAC bytes in order, and every other byte must be
        // unchanged.
        uint8_t expected = (i >= 4 && i < 10) ? static_cast<uint8_t>(mac[i - 4]) : before[i];
        ASSERT_EQ(after[i], expected) << "byte " << i;
    }
    // Both names of the file show the change.
    EXPECT_EQ(readBytes("/lib/firmware/e2p"), after);
}

TEST_F(WifiDeviceParamStorageTest, ReadingTheBarcodeReturnsItsBytes) {
    std::vector<uint8_t> file = readBytes(kParamFile);
    for (int i = 0; i < 128; ++i) {
        // A pattern of distinct bytes (1, 8, 15, ...) makes a shifted or short read fail to match.
        file[4096 + i] = static_cast<uint8_t>(i * 7 + 1);
    }
    writeBytes(kParamFile, file);
    char buffer[128] = {};
    EXPECT_EQ(readWifiDeviceParam(kParamBarcode, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 128), std::vector<uint8_t>(file.begin() + 4096, file.begin() + 4224));
}

TEST_F(WifiDeviceParamStorageTest, InvalidIndexFailsWithoutOpeningTheFile) {
    std::filesystem::remove(hostPath(kParamFile));
    char buffer[8] = {};
    testing::internal::CaptureStdout();
    // Index 9 is rejected before any open, shown by the missing open-fail message even though the
    // file is gone.
    EXPECT_EQ(readWifiDeviceParam(9, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(writeWifiDeviceParam(9, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("open fail"), std::string::npos);

    // A valid index does try the (missing) file.
    testing::internal::CaptureStdout();
    EXPECT_EQ(readWifiDeviceParam(kParamMac, buffer, 6), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("/overlay/upper/lib/firmware/e2p file open fail,errno = 2.\r\n"),
              std::string::npos);
}

TEST_F(WifiDeviceParamStorageTest, MissingFileIsNeverCreated) {
    std::filesystem::remove(hostPath(kParamFile));
    const int32_t flag = 1;
    // A write to a missing file fails and does not create the file.
    EXPECT_EQ(writeWifiDeviceParam(kParamAgingFlag, reinterpret_cast<const char*>(&flag), 4), -1);
    EXPECT_FALSE(exists(kParamFile));
}

TEST_F(WifiDeviceParamStorageTest, FlagRoundTrip) {
    const int32_t flag = 0x01020304;
    ASSERT_EQ(writeWifiDeviceParam(kParamFactoryResetFlag, reinterpret_cast<const char*>(&flag), 4), 0);
    std::vector<uint8_t> file = readBytes(kParamFile);
    // 0x01020304 is stored as 04 03 02 01, so the lowest byte sits at 4496 and the highest at
    // 4499.
    EXPECT_EQ(file[4496], 0x04);  // little-endian on the board
    EXPECT_EQ(file[4499], 0x01);
    int32_t back = 0;
    EXPECT_EQ(readWifiDeviceParam(kParamFactoryResetFlag, reinterpret_cast<char*>(&back), 4), 0);
    EXPECT_EQ(back, flag);
}

}  // namespace
