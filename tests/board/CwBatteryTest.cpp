// Tests of the fuel-gauge logic against the simulated CW2017 chip and a failing bus.
#include "board/CwBattery.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "board_io/I2cTransfer.h"
#include "board_io/SimFuelGauge.h"

namespace {

// The 80 bytes the gauge is expected to leave in chip registers 0x10 through 0x5F after init;
// tests compare them one by one, and one test corrupts byte 8 to check that init restores it.
constexpr uint8_t kProfile[80] = {
    0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xC3, 0xBA, 0xAE, 0x9E, 0x98, 0xEA, 0xDD,
    0xD2, 0xB6, 0xA2, 0x8E, 0x84, 0x60, 0x53, 0x49, 0x46, 0x45, 0x43, 0x72, 0x62, 0xD2, 0x7B, 0xEA,
    0xD2, 0x88, 0x7D, 0xAC, 0xC9, 0xCC, 0xC8, 0xBC, 0xAD, 0xC3, 0xBF, 0xBE, 0xC3, 0xC7, 0xC4, 0xC6,
    0xBA, 0xCA, 0xD0, 0xDA, 0xDD, 0xEB, 0xFC, 0x3C, 0x00, 0x00, 0xAB, 0x02, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xDA,
};

// Each test gets its own simulated chip behind the process-wide I2C hook, an info struct and a
// gauge that writes its readings into that struct.
class CwBatteryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sends cw_i2c_read and cw_i2c_write to this fixture's simulated chip until a test
        // switches the hook or TearDown clears it.
        board::I2cTransfer::setCurrent(&mChip);
        // Gives the gauge a sleep callable that returns at once, so the waits in init and update
        // take no wall-clock time.
        mGauge.setSleep([](int) {});
    }
    // Clearing the hook keeps it from pointing at a chip or bus that is destroyed along with the
    // test.
    void TearDown() override { board::I2cTransfer::setCurrent(nullptr); }

    // Writes through the same bus function the gauge uses, so the chip sees the change just as it
    // would see a write from the gauge.
    static void writeRegister(uint8_t reg, uint8_t value) { ASSERT_EQ(cw_i2c_write(reg, &value, 1), 0); }

    board::SimFuelGauge mChip;
    CwBatteryInfo mInfo;
    // Declared after mInfo, so the info struct it is bound to is constructed first.
    CwBattery mGauge{mInfo};
};

TEST_F(CwBatteryTest, NewChipGetsTheProfileAndARestart) {
    mChip.setCharge(62.0, 3900);
    mChip.setTemperature(253);
    ASSERT_EQ(mGauge.init(), 0);
    EXPECT_EQ(mChip.restarts(), 1);
    for (int i = 0; i < 80; ++i) {
        EXPECT_EQ(mChip.peek(static_cast<uint8_t>(0x10 + i)), kProfile[i]) << "profile byte " << i;
    }
    EXPECT_EQ(mChip.peek(0x08), 0x00);
    EXPECT_EQ(mChip.peek(0x0B) & 0x80, 0x80);
    EXPECT_EQ(mChip.peek(0x0A), 0x00);
    EXPECT_EQ(mInfo.capacity, 62);
    // The starting charge of 62 becomes the reported capacity and is also kept in register 0xA2,
    // which later inits read back.
    EXPECT_EQ(mChip.peek(0xA2), 62);
    EXPECT_EQ(mInfo.version, board::SimFuelGauge::kChipId);
    EXPECT_NEAR(mInfo.voltage, 3900, 1);
    // Only a tolerance of 5 around the set 253 is required for temperature, while tempMax must be
    // exactly 450.
    EXPECT_NEAR(mInfo.temperature, 253, 5);
    EXPECT_EQ(mInfo.tempMax, 450);
}

TEST_F(CwBatteryTest, MatchingProfileIsKeptAndAMismatchIsRewritten) {
    ASSERT_EQ(mGauge.init(), 0);
    // A second init on a chip whose profile already matches must not restart it, so the count
    // stays at one.
    ASSERT_EQ(mGauge.init(), 0);
    EXPECT_EQ(mChip.restarts(), 1);

    // Changing one profile byte makes the next init see a mismatch, write the profile again and
    // restart the chip a second time.
    writeRegister(0x18, 0x00);  // profile byte 8 is 0xC0
    ASSERT_EQ(mGauge.init(), 0);
    EXPECT_EQ(mChip.restarts(), 2);
    EXPECT_EQ(mChip.peek(0x18), kProfile[8]);
}

TEST_F(CwBatteryTest, StoredCapacityRulesAtStartUp) {
    struct Case {
        uint8_t stored;
        int expected;
    };
    // With the chip reading 35, a stored value at or below it (30, 35) is kept, while one above it
    // (40) or above 100 (101, 0xFF) is replaced by the reading.
    const Case cases[] = {{30, 30}, {40, 35}, {0xFF, 35}, {101, 35}, {35, 35}};
    ASSERT_EQ(mGauge.init(), 0);  // the profile is in place from here on
    mChip.setCharge(35.0, 3800);
    for (const Case& c : cases) {
        writeRegister(0xA2, c.stored);
        ASSERT_EQ(mGauge.init(), 0);
        EXPECT_EQ(mInfo.capacity, c.expected) << "stored " << int(c.stored);
        EXPECT_EQ(mChip.peek(0xA2), c.expected) << "stored " << int(c.stored);
    }
}

TEST_F(CwBatteryTest, UpdateFiltersTheCapacity) {
    struct Case {
        uint8_t integer;
        uint8_t fraction;
        int previous;
        int expected;
    };
    // 0x33 is 51 and a fraction of 0x80 is half a point: from 52 the fall to 51.5 is reported as
    // 51, while 51.0 from 50 is held; a rise of exactly 10 (40 to 50) passes, and falls (40 to 30,
    // 3 to 0) pass at once.
    const Case cases[] = {
        {0x33, 0x00, 50, 50},  // within one point, remainder 0: held
        {0x33, 0x80, 52, 51},  // remainder 50 and a fall: reported
        {45, 0, 40, 40},       // rises below 10 points are held
        {50, 0, 40, 50},
        {30, 0, 40, 30},
        {0, 0, 3, 0},
        {100, 0, 100, 100},
    };
    ASSERT_EQ(mGauge.init(), 0);
    for (const Case& c : cases) {
        mInfo.capacity = c.previous;
        writeRegister(0xA2, static_cast<uint8_t>(c.previous));
        mChip.setRawStateOfCharge(c.integer, c.fraction);
        mGauge.update();
        EXPECT_EQ(mInfo.capacity, c.expected) << int(c.integer) << "/" << int(c.fraction) << " after " << c.previous;
        EXPECT_EQ(mChip.peek(0xA2), c.expected);
        // RSOC takes the raw integer byte whether or not the filtered capacity moved.
        EXPECT_EQ(mInfo.RSOC, c.integer);
    }
}

TEST_F(CwBatteryTest, SixOverRangeReadingsResetTheChip) {
    mChip.setCharge(50.0, 3800);
    ASSERT_EQ(mGauge.init(), 0);
    ASSERT_EQ(mInfo.capacity, 50);
    // A raw reading of 101 is out of range: the first five are ignored with the capacity held at
    // 50, and the sixth resets the chip.
    mChip.setRawStateOfCharge(101, 0);
    for (int i = 1; i <= 5; ++i) {
        mGauge.update();
        EXPECT_EQ(mChip.restarts(), 1) << "update " << i;
        EXPECT_EQ(mInfo.capacity, 50) << "update " << i;
    }
    mGauge.update();
    EXPECT_EQ(mChip.restarts(), 2);
    // After the reset the gauge keeps the last good capacity and writes it back to register 0xA2.
    EXPECT_EQ(mInfo.capacity, 50);
    EXPECT_EQ(mChip.peek(0xA2), 50);
    // The counter starts again after the reset.
    mGauge.update();
    EXPECT_EQ(mChip.restarts(), 2);
}

TEST_F(CwBatteryTest, UpdateLogsTheReadings) {
    mChip.setCharge(80.0, 4000);
    mChip.setTemperature(250);
    ASSERT_EQ(mGauge.init(), 0);
    testing::internal::CaptureStdout();
    mGauge.update();
    // The line is compared exactly, with two spaces before cap and one before temp.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "vol = 4000  cap = 80 temp = 250 RSOC = 80 charger_mode = 0\n");
}

// A bus whose open or transfer fails, counting opens and closes.
class FailingBus : public board::I2cTransfer {
public:
    // When set, open fails with ENOENT before counting, so opens counts only the handles actually
    // handed out.
    bool failOpen = false;
    int opens = 0;
    int closes = 0;
    int open(const std::string&) override {
        if (failOpen) {
            errno = ENOENT;
            return -1;
        }
        ++opens;
        return 3;
    }
    // Each transfer fails with EIO, so any read or write fails after a successful open.
    int transfer(int, board::I2cMessage*, int) override {
        errno = EIO;
        return -1;
    }
    void close(int) override { ++closes; }
};

TEST_F(CwBatteryTest, BusFailuresAreReportedAndTheBusIsClosed) {
    FailingBus bus;
    board::I2cTransfer::setCurrent(&bus);
    uint8_t value = 0;
    // A failed transfer gives -2 for a read and -4 for a write, and the bus opened for each call
    // is closed again.
    EXPECT_EQ(cw_i2c_read(0x00, &value, 1), -2);
    EXPECT_EQ(cw_i2c_write(0x08, &value, 1), -4);
    EXPECT_EQ(bus.opens, 2);
    EXPECT_EQ(bus.closes, 2);
    // init fails on this bus and still closes every bus it opened.
    EXPECT_NE(mGauge.init(), 0);
    EXPECT_EQ(bus.opens, bus.closes);

    bus.failOpen = true;
    testing::internal::CaptureStdout();
    // A failed open gives -1 for both calls and prints a message naming the failing function.
    EXPECT_EQ(cw_i2c_read(0x00, &value, 1), -1);
    EXPECT_EQ(cw_i2c_write(0x08, &value, 1), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[cw_i2c_read] Unable to open i2c control file"), std::string::npos);
    EXPECT_NE(out.find("[cw_i2c_write] Unable to open i2c control file"), std::string::npos);
    EXPECT_EQ(bus.opens, bus.closes);
}

TEST_F(CwBatteryTest, FailedUpdateKeepsThePreviousValues) {
    mChip.setCharge(70.0, 3950);
    ASSERT_EQ(mGauge.init(), 0);
    FailingBus bus;
    board::I2cTransfer::setCurrent(&bus);
    mGauge.update();
    // A failed update leaves capacity and voltage at the values init read.
    EXPECT_EQ(mInfo.capacity, 70);
    EXPECT_NEAR(mInfo.voltage, 3950, 1);
}

}  // namespace
