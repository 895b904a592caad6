// The parameter file at its board path, written and read at the parameters' offsets.
#include <gtest/gtest.h>

#include <string>

#include "BoardDir.h"
#include "board/WifiDeviceParamStorage.h"

namespace {

// Writes go to the overlay path; BoardRoot maps /lib/firmware/e2p to this same file.
constexpr const char* kParamFile = "/overlay/upper/lib/firmware/e2p";

class WifiDeviceParamFileTest : public BoardDir {
protected:
    void SetUp() override {
        BoardDir::SetUp();
        std::string image(8192, '\0');
        // Each byte is i*7 cut down to a char, so every offset has a known value that differs from
        // its neighbours; byte 4, for example, is 28.
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
        write(kParamFile, image);
        // This is the baseline that each write is compared against.
        mImage = image;
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        testing::internal::GetCapturedStdout();
        BoardDir::TearDown();
    }
    std::string mImage;
};

TEST_F(WifiDeviceParamFileTest, WritesLandAtTheirOffsetsOnly) {
    struct Case {
        int index;
        size_t offset;
        std::string data;
    };
    // Offsets and sizes: MAC at 4 (6 bytes), barcode at 4096 (128 bytes), and the aging and
    // factory-reset flags at 4228 and 4496 (4 bytes each).
    const Case cases[] = {
        {kParamMac, 4, std::string("\xA1\xB2\xC3\xD4\xE5\xF6", 6)},
        {kParamBarcode, 4096, std::string(128, 'B')},
        {kParamAgingFlag, 4228, std::string("\x01\x00\x00\x00", 4)},
        {kParamFactoryResetFlag, 4496, std::string("\x02\x00\x00\x00", 4)},
    };
    std::string expected = mImage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ASSERT_EQ(writeWifiDeviceParam(c.index, c.data.data(), static_cast<int>(c.data.size())), 0);
        // expected builds up every write made so far, so comparing the whole file shows that no
        // byte outside the written ranges changed.
        expected.replace(c.offset, c.data.size(), c.data);
        EXPECT_EQ(read(kParamFile), expected);
        std::string back(c.data.size(), '\0');
        // Reading back through the same index must return exactly the bytes that were written.
        ASSERT_EQ(readWifiDeviceParam(c.index, back.data(), back.size()), 0);
        EXPECT_EQ(back, c.data);
    }
}

TEST_F(WifiDeviceParamFileTest, MissingFileFailsAndIsNotCreated) {
    // With the file removed, both calls return -1 and the write must not create the file again.
    std::filesystem::remove(file(kParamFile));
    char buf[4] = {};
    EXPECT_EQ(readWifiDeviceParam(kParamCouplingFlag, buf, sizeof(buf)), -1);
    EXPECT_EQ(writeWifiDeviceParam(kParamCouplingFlag, buf, sizeof(buf)), -1);
    EXPECT_FALSE(exists(kParamFile));
}

}  // namespace
