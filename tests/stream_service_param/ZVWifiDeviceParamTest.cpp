// Tests of the device parameter record, the e2p repair, the version reader and the hex helpers.
#include "board/ZVWifiDeviceParam.h"

#include <cstring>

#include "common/TempBoardRoot.h"
#include "board/WifiDeviceParamStorage.h"

namespace {


// Board path of the parameter file that the fixture's byte helpers read and write.
constexpr const char* kParamFile = "/lib/firmware/e2p";

class ZVWifiDeviceParamTest : public PreparedBoardRoot {
protected:
    // The buffer starts filled with 0xCC so that bytes the reader leaves unwritten show up, and
    // the reported length must be 468 before the bytes are copied into a record.
    static ZVWifiDeviceParam getRecord() {
        uint8_t buffer[sizeof(ZVWifiDeviceParam)];
        memset(buffer, 0xCC, sizeof(buffer));
        uint32_t length = 0;
        getWifiDeviceParamRecord(buffer, &length);
        EXPECT_EQ(length, 468u);
        ZVWifiDeviceParam param;
        memcpy(&param, buffer, sizeof(param));
        return param;
    }
    static void setRecord(const ZVWifiDeviceParam& param) {
        // The writer is given the record's raw bytes, so the struct's memory layout is what it
        // reads.
        setWifiDeviceParamRecord(reinterpret_cast<const uint8_t*>(&param));
    }
    // Zeroes the whole record first; strncpy adds no terminator when the source fills the field,
    // and zero-fills the rest of the field when it is shorter.
    static ZVWifiDeviceParam record(const char* barcode, const char* mac) {
        ZVWifiDeviceParam param;
        memset(&param, 0, sizeof(param));
        strncpy(param.barcode, barcode, sizeof(param.barcode));
        strncpy(param.mac, mac, sizeof(param.mac));
        return param;
    }
    // Overwrites bytes in place; the file must already reach offset + bytes.size(), because
    // std::copy does not grow the vector.
    static void setBytes(size_t offset, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> file = readBytes(kParamFile);
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(offset));
        writeBytes(kParamFile, file);
    }
};

TEST_F(ZVWifiDeviceParamTest, SetThenGetRoundTrip) {
    // The MAC text is stored as six raw bytes at file offset 4 (for example "A1b2..." becomes 0xA1
    // 0xB2 ...) and read back as lowercase hex text.
    ZVWifiDeviceParam param = record("ZV-BARCODE-0042", "A1b2C3d4E5f6");
    param.deviceFunctionFlag = 3;
    param.couplingFlag = -2;
    param.factoryResetFlag = 1;
    setRecord(param);

    std::vector<uint8_t> file = readBytes(kParamFile);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 4, file.begin() + 10),
              (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}));

    ZVWifiDeviceParam got = getRecord();
    EXPECT_STREQ(got.barcode, "ZV-BARCODE-0042");
    EXPECT_STREQ(got.mac, "a1b2c3d4e5f6");
    EXPECT_EQ(got.deviceFunctionFlag, 3);
    EXPECT_EQ(got.couplingFlag, -2);
    EXPECT_EQ(got.factoryResetFlag, 1);
    // The firmware version comes from the board's version file, not from the record that was set.
    EXPECT_STREQ(got.firmwareVersion, "v1.0.0_20240601");
    for (uint8_t b : got.reserved) {
        ASSERT_EQ(b, 0);
    }
}

TEST_F(ZVWifiDeviceParamTest, FullLengthBarcodeIsStoredWhole) {
    ZVWifiDeviceParam param = record("", "000000000000");
    memset(param.barcode, 'B', sizeof(param.barcode));
    setRecord(param);
    ZVWifiDeviceParam got = getRecord();
    EXPECT_EQ(std::string(got.barcode, sizeof(got.barcode)), std::string(128, 'B'));
    // A 128-byte barcode with no terminator is kept whole, and it does not spill into the next
    // field.
    EXPECT_EQ(got.wifiCorrectionFlag, 1);  // the record's field follows the file, not its neighbour
}

TEST_F(ZVWifiDeviceParamTest, AgingFlagIsNotStoredBySet) {
    // Writes 7 as a little-endian 32-bit value at offset 4228; set keeps it, and keeps the file's
    // correction flag, ignoring the record's 99 and 0.
    setBytes(4228, {7, 0, 0, 0});
    ZVWifiDeviceParam param = record("X", "001122334455");
    param.agingFlag = 99;
    param.wifiCorrectionFlag = 0;
    setRecord(param);
    ZVWifiDeviceParam got = getRecord();
    EXPECT_EQ(got.agingFlag, 7);
    EXPECT_EQ(got.wifiCorrectionFlag, 1);
}

TEST_F(ZVWifiDeviceParamTest, CalibrationFlagFollowsTheSixBytes) {
    // The correction flag follows the six bytes at offset 902: all zero gives 0. Setting byte 907,
    // the last of them (index 5 in the trace), to 1 gives 1, through both readers and through the
    // record.
    setBytes(902, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(getWifiCorrectionFlag(), 0);
    EXPECT_EQ(readWifiCorrectionFlag(), 0);
    EXPECT_EQ(getRecord().wifiCorrectionFlag, 0);
    setBytes(907, {1});
    testing::internal::CaptureStdout();
    EXPECT_EQ(getWifiCorrectionFlag(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ZVWifiDeviceParamOffset] offset = 902\n"
                                                      "read 6 bytes:\r\n[getWifiCorrectionFlag] i = 5\n");
    EXPECT_EQ(readWifiCorrectionFlag(), 1);
}

// The version is the last whitespace-separated word in the file, even across lines and tabs.
TEST_F(ZVWifiDeviceParamTest, FirmwareVersionIsTheLastWord) {
    struct Case {
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        {"v2.1.0_20240301\n", "v2.1.0_20240301"},
        {"first\nsecond\n", "second"},
        {"  spaced\twords  last \n", "last"},
    };
    for (const Case& c : cases) {
        writeText("/etc/firmware_version", c.content);
        char version[128] = {};
        getFirmwareVersion(version, sizeof(version));
        EXPECT_STREQ(version, c.expected) << c.content;
    }
}

TEST_F(ZVWifiDeviceParamTest, FirmwareVersionDefaultsAndBounds) {
    std::filesystem::remove(hostPath("/etc/firmware_version"));
    // A 20-byte buffer filled with 'x' shows that the default text is terminated inside the buffer
    // when the file is missing.
    char version[20];
    memset(version, 'x', sizeof(version));
    getFirmwareVersion(version, sizeof(version));
    EXPECT_STREQ(version, "v0.0.0_00000000");
    EXPECT_EQ(version[19], '\0');

    // A word longer than the field is cut, and what follows the field stays untouched.
    writeText("/etc/firmware_version", std::string(300, 'w') + "\n");
    char bigger[140];
    memset(bigger, 'z', sizeof(bigger));
    // With size 128 a 300-character word is cut to 127 characters plus the terminator; the 'z' at
    // index 128 proves nothing beyond the size is written.
    getFirmwareVersion(bigger, 128);
    EXPECT_EQ(std::string(bigger), std::string(127, 'w'));
    EXPECT_EQ(bigger[128], 'z');
    ZVWifiDeviceParam got = getRecord();
    EXPECT_EQ(std::string(got.firmwareVersion), std::string(127, 'w'));
}

TEST_F(ZVWifiDeviceParamTest, ShortMacTextStaysInsideTheRecord) {
    // "A1b2" fills only the first two MAC bytes, the other four stay zero, and reading back pads
    // them as "00".
    setRecord(record("short", "A1b2"));
    std::vector<uint8_t> file = readBytes(kParamFile);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 4, file.begin() + 10),
              (std::vector<uint8_t>{0xA1, 0xB2, 0, 0, 0, 0}));
    EXPECT_STREQ(getRecord().mac, "a1b200000000");
}

// Digits are paired from the end of the text, so an odd count puts the lone first digit in its own
// byte: "abc" gives 0x0A 0xBC. At most the destination size is written: 18 digits still fill only
// six bytes.
TEST_F(ZVWifiDeviceParamTest, HexTextToBytes) {
    struct Case {
        const char* text;
        int digits;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"A1b2C3d4E5f6", 12, {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}},
        {"abc", 3, {0x0A, 0xBC, 0, 0, 0, 0}},
        {"0f", 2, {0x0F, 0, 0, 0, 0, 0}},
        {"G0", 2, {0x00, 0, 0, 0, 0, 0}},  // 'G' counts as 16: its carry leaves the byte
        {"112233445566778899", 18, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},  // bounded by the destination
    };
    for (const Case& c : cases) {
        uint8_t bytes[6] = {};
        hexTextToBytes(bytes, sizeof(bytes), c.text, c.digits);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), c.bytes) << c.text;
    }
}

TEST_F(ZVWifiDeviceParamTest, BytesToHexTextAppendsWithinTheDestination) {
    const uint8_t bytes[] = {0x01, 0xAB, 0xFF};
    char text[16] = "x";
    // Appends after the existing "x". In the 6-byte buffer only two whole pairs fit beside "x" and
    // the terminator, so the third byte is dropped rather than split.
    bytesToHexText(text, sizeof(text), bytes, 3);
    EXPECT_STREQ(text, "x01abff");
    char small[6] = "x";
    bytesToHexText(small, sizeof(small), bytes, 3);
    EXPECT_STREQ(small, "x01ab");
}

TEST_F(ZVWifiDeviceParamTest, ErasedFileIsRestoredFromTheFactoryCopy) {
    std::vector<uint8_t> factory = readBytes("/dev/mtd3");
    // Changing byte 100 lets the test tell the restored file from the file it replaced.
    factory[100] = 0x5A;  // tell the factory copy apart from the working file
    writeBytes("/dev/mtd3", factory);
    // Sixteen leading 0xFF bytes mark the file as erased; CheckE2pFile copies the factory copy
    // over it whole and creates the MAC recovery marker, but not the aging one.
    setBytes(0, std::vector<uint8_t>(16, 0xFF));

    testing::internal::CaptureStdout();
    CheckE2pFile();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[CheckE2pFile] ERROR -> /lib/firmware/e2p\n"),
              std::string::npos);
    EXPECT_EQ(readBytes(kParamFile), factory);
    EXPECT_TRUE(exists("/mnt/mtdblock6/E2pRecoverMac"));
    EXPECT_FALSE(exists("/mnt/mtdblock6/E2pRecoverAging"));
}

TEST_F(ZVWifiDeviceParamTest, IntactFileIsLeftAlone) {
    // Fifteen 0xFF bytes are not an erased header, so even with the aging command argument nothing
    // is copied and no aging marker is made.
    setBytes(0, std::vector<uint8_t>(15, 0xFF));  // one byte short of an erased header
    std::vector<uint8_t> before = readBytes(kParamFile);
    CheckE2pFile(kE2pRecoverAgingCommand);
    EXPECT_EQ(readBytes(kParamFile), before);
    EXPECT_FALSE(exists("/mnt/mtdblock6/E2pRecoverAging"));
}

TEST_F(ZVWifiDeviceParamTest, RecordSetRepairsAnErasedFileBeforeWriting) {
    setBytes(0, std::vector<uint8_t>(16, 0xFF));
    // Setting a record on an erased file restores the factory copy first: the first four bytes
    // match it, and the new record is then written on top.
    setRecord(record("after-repair", "0a0b0c0d0e0f"));
    std::vector<uint8_t> file = readBytes(kParamFile);
    std::vector<uint8_t> factory = readBytes("/dev/mtd3");
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4), std::vector<uint8_t>(factory.begin(), factory.begin() + 4));
    EXPECT_EQ(getRecord().mac, std::string("0a0b0c0d0e0f"));
    EXPECT_STREQ(getRecord().barcode, "after-repair");
}

TEST_F(ZVWifiDeviceParamTest, CommandReaderStopsBeforeTheBufferEnd) {
    char out[8] = {};
    // An 8-byte buffer holds at most seven characters plus the terminator, so "0123456789" becomes
    // "0123456".
    readCommandOutput("echo 0123456789", out, sizeof(out));
    EXPECT_STREQ(out, "0123456");
}

}  // namespace
