// A simulated CW2017 fuel-gauge chip on i2c bus 0, address 0x63, behind the i2c transfer seam.
//
// Registers: 0x00 chip id (reads 0xA0 for the first reads after a restart), 0x02/0x03 voltage
// ((high*256+low)*5/16 mV), 0x04/0x05 state of charge (percent and 1/256 percent; reads 0xFF
// for the first reads after a restart), 0x06 temperature (value*5-400 tenths of a degree),
// 0x08 mode (0xF0, 0x30, 0x00 in a row restart the chip), 0x0A interrupt configuration,
// 0x0B alert (bit 7: profile updated), 0x10-0x5F the 80 profile bytes, 0xA2 spare.
// A new chip is asleep (mode 0x30) with an empty profile, the alert flag clear and 0xA2 at 0xFF,
// as after a battery change, so the first initialisation loads the profile. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <set>

#include "board_io/I2cTransfer.h"

namespace board {

class SimFuelGauge : public I2cTransfer {
public:
    static constexpr uint16_t kAddress = 0x63;
    static constexpr uint8_t kChipId = 0xA2;
    static constexpr uint8_t kBusyChipId = 0xA0;

    SimFuelGauge();
    // The chip of the simulated board, shared by the process.
    static SimFuelGauge& instance();

    // Accepts the bus device ".../i2c-0" only.
    int open(const std::string& device) override;
    int transfer(int handle, I2cMessage* messages, int count) override;
    void close(int handle) override;

    // Simulator controls: charge in percent (0-100, fractions kept to 1/256) and cell voltage.
    void setCharge(double percent, int millivolts);
    // The raw state-of-charge registers, including values above 100 a confused chip reports.
    void setRawStateOfCharge(uint8_t percent, uint8_t fraction);
    void setTemperature(int tenthsCelsius);
    // Register contents as the board would read them (no side effects), for tests.
    uint8_t peek(uint8_t reg) const;
    // Number of completed restart sequences.
    int restarts() const;
    // Back to a new chip (tests).
    void reset();

private:
    uint8_t readRegister(uint8_t reg);
    void writeRegister(uint8_t reg, uint8_t value);
    uint8_t computedRegister(uint8_t reg) const;
    void writeMode(uint8_t value);

    mutable std::mutex mMutex;  // guards every member below
    std::array<uint8_t, 256> mRegs{};
    std::set<int> mHandles;
    int mNextHandle = 1;
    uint8_t mPointer = 0;  // register address for the next read
    int mSoc256 = 0;       // state of charge in 1/256 percent
    int mMillivolts = 0;
    int mTemperature = 0;  // tenths of a degree Celsius
    int mRestartStep = 0;  // 1 after 0xF0, 2 after 0xF0 then 0x30
    int mBusyIdReads = 0;
    int mBusySocReads = 0;
    int mRestarts = 0;
};

}  // namespace board
