// i2c-dev transfers of the battery gauge with a fake chip in place of the I2C_RDWR ioctl.
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "BoardDir.h"
#include "board/CwBattery.h"
#include "board_io/LinuxI2cTransfer.h"

namespace {

// A chip at 0x63 behind the ioctl: a register write sets the address pointer (and stores the
// bytes after it); a read message returns registers from the pointer on.
struct FakeChip {
    std::array<uint8_t, 256> regs{};
    // One entry is pushed per call only after every message is applied, so a call refused for a
    // wrong address leaves no entry.
    std::vector<std::vector<uint16_t>> transfers;  // per call: the flags of each message
    // When set, the messages are still applied and recorded, and only then does the call fail with
    // EIO.
    bool fail = false;

    // Answers like the I2C_RDWR ioctl: the number of messages on success, -1 with errno set on
    // failure.
    int rdwr(i2c_rdwr_ioctl_data* data) {
        std::vector<uint16_t> flags;
        // The pointer restarts at 0 on every call, so a read message with no write before it in
        // the same call reads from register 0.
        uint8_t pointer = 0;
        for (__u32 i = 0; i < data->nmsgs; ++i) {
            const i2c_msg& m = data->msgs[i];
            flags.push_back(m.flags);
            if (m.addr != 0x63) {
                errno = ENXIO;
                return -1;
            }
            if (m.flags & I2C_M_RD) {
                // The uint8_t casts wrap the index, so a read that starts at 0xFF continues at
                // 0x00 instead of running off the array.
                for (uint16_t k = 0; k < m.len; ++k) m.buf[k] = regs[static_cast<uint8_t>(pointer + k)];
            } else if (m.len > 0) {
                // The first byte of a write picks the register and the rest are stored from there:
                // {0x10, 0xAA, 0xBB, 0xCC} fills 0x10, 0x11 and 0x12.
                pointer = m.buf[0];
                for (uint16_t k = 1; k < m.len; ++k) regs[static_cast<uint8_t>(pointer + k - 1)] = m.buf[k];
            }
        }
        transfers.push_back(flags);
        if (fail) {
            errno = EIO;
            return -1;
        }
        return static_cast<int>(data->nmsgs);
    }
};

// Global because fakeRdwr is a plain function pointer with no room for state; SetUp points it at
// mChip and TearDown clears it.
FakeChip* gChip = nullptr;

int fakeRdwr(int /*fd*/, i2c_rdwr_ioctl_data* data) { return gChip->rdwr(data); }

class LinuxI2cTransferTest : public BoardDir {
protected:
    void SetUp() override {
        BoardDir::SetUp();
        gChip = &mChip;
        // The battery gauge's cw_i2c_* calls reach mTransfer, and through it the fake chip, until
        // TearDown resets this.
        board::I2cTransfer::setCurrent(&mTransfer);
        // The bus node has to exist for open to succeed; once it is removed both cw_i2c_read and
        // cw_i2c_write return -1.
        write("/dev/i2c-0", "");
        // Whatever the gauge code prints is captured here and thrown away in TearDown.
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        testing::internal::GetCapturedStdout();
        board::I2cTransfer::setCurrent(nullptr);
        gChip = nullptr;
        BoardDir::TearDown();
    }

    FakeChip mChip;
    board::LinuxI2cTransfer mTransfer{fakeRdwr};
};

TEST_F(LinuxI2cTransferTest, ReadIsOneCombinedTransferOfAddressThenData) {
    mChip.regs[0x02] = 0x12;
    mChip.regs[0x03] = 0x34;
    uint8_t buf[2] = {};
    ASSERT_EQ(cw_i2c_read(0x02, buf, 2), 0);
    EXPECT_EQ(buf[0], 0x12);
    EXPECT_EQ(buf[1], 0x34);
    ASSERT_EQ(mChip.transfers.size(), 1u);
    // Flags 0 then I2C_M_RD: the register address is written and the data read back in a single
    // ioctl call of two messages.
    EXPECT_EQ(mChip.transfers[0], (std::vector<uint16_t>{0, I2C_M_RD}));
}

TEST_F(LinuxI2cTransferTest, WriteIsOneMessageOfAddressAndData) {
    const uint8_t data[3] = {0xAA, 0xBB, 0xCC};
    ASSERT_EQ(cw_i2c_write(0x10, data, 3), 0);
    EXPECT_EQ(mChip.regs[0x10], 0xAA);
    EXPECT_EQ(mChip.regs[0x12], 0xCC);
    ASSERT_EQ(mChip.transfers.size(), 1u);
    // Address and data travel together in one write message, {0x10, 0xAA, 0xBB, 0xCC}, so a single
    // flags entry of 0 is expected.
    EXPECT_EQ(mChip.transfers[0], (std::vector<uint16_t>{0}));
}

TEST_F(LinuxI2cTransferTest, FailuresReportTheirCodes) {
    uint8_t byte = 0;
    mChip.fail = true;
    // Each failure has its own code: -2 for a failed read transfer, -4 for a failed write, and -1
    // when the bus cannot be opened.
    EXPECT_EQ(cw_i2c_read(0x00, &byte, 1), -2);
    EXPECT_EQ(cw_i2c_write(0x0A, &byte, 1), -4);
    std::filesystem::remove(file("/dev/i2c-0"));
    EXPECT_EQ(cw_i2c_read(0x00, &byte, 1), -1);
    EXPECT_EQ(cw_i2c_write(0x0A, &byte, 1), -1);
}

TEST_F(LinuxI2cTransferTest, MessageCountOutsideTheKernelLimitIsRefused) {
    uint8_t byte = 0;
    board::I2cMessage one{0x63, true, &byte, 1};
    const int handle = mTransfer.open("/dev/i2c-0");
    ASSERT_GE(handle, 0);
    // Zero, negative and one past I2C_RDWR_IOCTL_MAX_MSGS are all refused with EINVAL before the
    // ioctl is reached.
    for (int count : {0, -1, I2C_RDWR_IOCTL_MAX_MSGS + 1}) {
        errno = 0;
        EXPECT_EQ(mTransfer.transfer(handle, &one, count), -1) << count;
        EXPECT_EQ(errno, EINVAL);
    }
    mTransfer.close(handle);
    // No transfer was recorded, so none of the refused counts got as far as the ioctl.
    EXPECT_TRUE(mChip.transfers.empty());
}

}  // namespace
