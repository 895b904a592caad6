// The simulated fuel-gauge chip answers register transfers as the battery gauge expects.
#include "board_io/SimFuelGauge.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

using board::I2cMessage;
using board::SimFuelGauge;

namespace {

class SimFuelGaugeTest : public ::testing::Test {
protected:
    // Each test opens its own handle; mHandle + 100 is later used as a handle that was never
    // opened.
    void SetUp() override { mHandle = mChip.open("/dev/i2c-0"); }
    void TearDown() override { mChip.close(mHandle); }

    // One combined transfer: register address, then a read.
    std::vector<uint8_t> read(uint8_t reg, uint16_t len) {
        std::vector<uint8_t> out(len);
        // Writes one byte with the register address and then reads len bytes; transfer returns the
        // message count, 2.
        I2cMessage msgs[2] = {{SimFuelGauge::kAddress, false, &reg, 1},
                              {SimFuelGauge::kAddress, true, out.data(), len}};
        EXPECT_EQ(mChip.transfer(mHandle, msgs, 2), 2);
        return out;
    }
    uint8_t read(uint8_t reg) { return read(reg, 1)[0]; }
    void write(uint8_t reg, std::vector<uint8_t> data) {
        // The register address goes first, so address and data travel in a single write message.
        data.insert(data.begin(), reg);
        I2cMessage msg{SimFuelGauge::kAddress, false, data.data(), static_cast<uint16_t>(data.size())};
        EXPECT_EQ(mChip.transfer(mHandle, &msg, 1), 1);
    }

    SimFuelGauge mChip;
    int mHandle = -1;
};

TEST_F(SimFuelGaugeTest, NewChipNeedsItsProfile) {
    EXPECT_EQ(read(0x00), SimFuelGauge::kChipId);
    EXPECT_EQ(read(0x08), 0x30);          // asleep
    EXPECT_EQ(read(0x0B) & 0x80, 0);      // profile not updated
    EXPECT_EQ(read(0xA2), 0xFF);          // no stored capacity
    // The 80 profile registers run from 0x10 to 0x5F (0x10 + 80 = 0x60) and all start at zero.
    EXPECT_EQ(read(0x10, 80), std::vector<uint8_t>(80, 0));
}

TEST_F(SimFuelGaugeTest, ProfileAlertAndSpareRegistersKeepWhatIsWritten) {
    std::vector<uint8_t> profile(80);
    for (size_t i = 0; i < profile.size(); ++i) {
        // The values wrap past 0xFF: profile[79] is 0xC0 + 79 = 0x10F, which is stored as 0x0F.
        profile[i] = static_cast<uint8_t>(0xC0 + i);
    }
    for (size_t i = 0; i < profile.size(); ++i) {  // one register at a time, as the gauge code does
        write(static_cast<uint8_t>(0x10 + i), {profile[i]});
    }
    EXPECT_EQ(read(0x10, 80), profile);
    // 0x5F is the last profile register, 0x10 + 79.
    EXPECT_EQ(read(0x5F), profile[79]);
    // A read-modify-write sets bit 0x80 and keeps the register's other bits.
    write(0x0B, {static_cast<uint8_t>(read(0x0B) | 0x80)});
    write(0x0A, {0});
    write(0xA2, {42});
    // Reading exactly 0x80 shows that the register's other bits were 0.
    EXPECT_EQ(read(0x0B), 0x80);
    EXPECT_EQ(read(0xA2), 42);
}

TEST_F(SimFuelGaugeTest, MeasurementsFollowTheSimulatorAndIgnoreWrites) {
    // 3800 becomes raw 12160 (47*256+128), and 51.5 becomes 51 plus 128/256.
    mChip.setCharge(51.5, 3800);
    mChip.setTemperature(312);
    const std::vector<uint8_t> voltage = read(0x02, 2);
    EXPECT_EQ((voltage[0] * 256 + voltage[1]) * 5 / 16, 3800);
    const std::vector<uint8_t> soc = read(0x04, 2);
    EXPECT_EQ(soc[0], 51);
    EXPECT_EQ(soc[1], 128);  // the half percent as 128/256
    // 312 is stored as (312+400)/5 = 142 after truncation, and 142*5-400 reads back as 310, so the
    // register works in steps of 5.
    EXPECT_EQ(read(0x06) * 5 - 400, 310);
    write(0x04, {7});
    write(0x00, {7});
    // Writes to the measurement and chip-id registers are ignored.
    EXPECT_EQ(read(0x04), 51);
    EXPECT_EQ(read(0x00), SimFuelGauge::kChipId);
    // The two bytes are stored as given, even when the value is above 100.
    mChip.setRawStateOfCharge(101, 3);
    EXPECT_EQ(read(0x04, 2), (std::vector<uint8_t>{101, 3}));
}

TEST_F(SimFuelGaugeTest, RestartSequenceRestartsTheChip) {
    mChip.setCharge(60, 3900);
    write(0x08, {0x30});  // waking up or sleeping is no restart
    write(0x08, {0x00});
    EXPECT_EQ(mChip.restarts(), 0);
    // Only the sequence 0xF0, 0x30, 0x00 counts as one restart.
    write(0x08, {0xF0});
    write(0x08, {0x30});
    write(0x08, {0x00});
    EXPECT_EQ(mChip.restarts(), 1);
    EXPECT_EQ(read(0x08), 0x00);
    // Right after the restart the chip is still busy: id 0xA0, then its id; a state of charge
    // above 100, then the measured one.
    EXPECT_EQ(read(0x00), SimFuelGauge::kBusyChipId);
    EXPECT_EQ(read(0x00), SimFuelGauge::kBusyChipId);
    EXPECT_EQ(read(0x00), SimFuelGauge::kChipId);
    int busy = 0;
    // At most 30 reads, so the loop ends even if the value never comes back down to 100 or below.
    while (read(0x04) > 100 && busy < 30) {
        ++busy;
    }
    EXPECT_GT(busy, 0);
    EXPECT_EQ(read(0x04), 60);
}

TEST_F(SimFuelGaugeTest, WrongBusAddressOrHandleFails) {
    errno = 0;
    // Only /dev/i2c-0 opens; any other bus fails with ENOENT.
    EXPECT_EQ(mChip.open("/dev/i2c-1"), -1);
    EXPECT_EQ(errno, ENOENT);
    uint8_t reg = 0;
    I2cMessage other{0x50, false, &reg, 1};
    // A message to any address other than kAddress fails with ENXIO.
    EXPECT_EQ(mChip.transfer(mHandle, &other, 1), -1);
    EXPECT_EQ(errno, ENXIO);
    I2cMessage ours{SimFuelGauge::kAddress, false, &reg, 1};
    // A handle that was never opened fails with EBADF.
    EXPECT_EQ(mChip.transfer(mHandle + 100, &ours, 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_GE(mChip.open("/tmp/zv-board/dev/i2c-0"), 0);  // the board-root path of the bus
}

TEST(I2cTransferTest, SimBuildsTalkToTheSimulatedChip) {
    // In sim builds the default transfer is the SimFuelGauge singleton, and setCurrent(nullptr)
    // returns to it.
    EXPECT_EQ(&board::I2cTransfer::current(), &SimFuelGauge::instance());
    SimFuelGauge other;
    board::I2cTransfer::setCurrent(&other);
    EXPECT_EQ(&board::I2cTransfer::current(), &other);
    board::I2cTransfer::setCurrent(nullptr);
    EXPECT_EQ(&board::I2cTransfer::current(), &SimFuelGauge::instance());
}

}  // namespace
