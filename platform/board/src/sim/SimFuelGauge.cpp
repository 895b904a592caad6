// A simulated CW2017 fuel-gauge chip on i2c bus 0, address 0x63, behind the i2c transfer seam.
#include "board_io/SimFuelGauge.h"

#include <cerrno>
#include <cmath>

namespace board {

namespace {

// mRegs holds the writable registers; the measurement registers below are computed from the
// simulated state on every read.
constexpr uint8_t kRegChipId = 0x00;
constexpr uint8_t kRegVoltageHigh = 0x02;
constexpr uint8_t kRegVoltageLow = 0x03;
constexpr uint8_t kRegSoc = 0x04;
constexpr uint8_t kRegSocFraction = 0x05;
constexpr uint8_t kRegTemperature = 0x06;
constexpr uint8_t kRegMode = 0x08;
constexpr uint8_t kRegSpare = 0xA2;
// Written to the mode register in the order restart, sleep, active, these count as one chip
// restart in writeMode.
constexpr uint8_t kModeRestart = 0xF0;
constexpr uint8_t kModeSleep = 0x30;
constexpr uint8_t kModeActive = 0x00;
// Reads during which a restarted chip is still measuring.
constexpr int kBusyChipIdReads = 2;
constexpr int kBusySocReads = 3;

// The chip id and registers 0x02 through 0x06 are read-only; writes to them are dropped.
bool isMeasurement(uint8_t reg) {
    return reg == kRegChipId || (reg >= kRegVoltageHigh && reg <= kRegTemperature);
}

}  // namespace

SimFuelGauge::SimFuelGauge() {
    reset();
}

SimFuelGauge& SimFuelGauge::instance() {
    static SimFuelGauge chip;
    return chip;
}

// Default state: sleep mode, 80.00 % charge (mSoc256 = 20480), 3950 mV, 25.0 °C and no restart in
// progress.
void SimFuelGauge::reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    mRegs.fill(0);
    mRegs[kRegMode] = kModeSleep;
    mRegs[kRegSpare] = 0xFF;
    mSoc256 = 80 * 256;
    mMillivolts = 3950;
    mTemperature = 250;
    mPointer = 0;
    mRestartStep = 0;
    mBusyIdReads = 0;
    mBusySocReads = 0;
    mRestarts = 0;
}

int SimFuelGauge::open(const std::string& device) {
    static const std::string kBus = "/dev/i2c-0";
    // Accepts any path ending in "/dev/i2c-0", so a bus path under the board root matches as well
    // as the bare one.
    if (device.size() < kBus.size() || device.compare(device.size() - kBus.size(), kBus.size(), kBus) != 0) {
        errno = ENOENT;
        return -1;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    // Handle numbers are never reused; close only removes a number from the open set.
    const int handle = mNextHandle++;
    mHandles.insert(handle);
    return handle;
}

void SimFuelGauge::close(int handle) {
    std::lock_guard<std::mutex> lock(mMutex);
    mHandles.erase(handle);
}

int SimFuelGauge::transfer(int handle, I2cMessage* messages, int count) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mHandles.count(handle) == 0) {
        errno = EBADF;
        return -1;
    }
    if (messages == nullptr || count <= 0) {
        errno = EINVAL;
        return -1;
    }
    // Messages are applied in order; when one fails, the earlier ones have already taken effect.
    // On success the message count is returned.
    for (int i = 0; i < count; ++i) {
        const I2cMessage& msg = messages[i];
        if (msg.addr != kAddress) {
            errno = ENXIO;  // nobody acknowledges the address
            return -1;
        }
        if (msg.len > 0 && msg.buf == nullptr) {
            errno = EFAULT;
            return -1;
        }
        if (msg.read) {
            for (uint16_t n = 0; n < msg.len; ++n) {
                msg.buf[n] = readRegister(mPointer++);
            }
        } else if (msg.len > 0) {
            // A write's first byte sets the register pointer and the rest go to consecutive
            // registers; a following read continues from where the pointer stopped.
            mPointer = msg.buf[0];
            for (uint16_t n = 1; n < msg.len; ++n) {
                writeRegister(mPointer++, msg.buf[n]);
            }
        }
    }
    return count;
}

uint8_t SimFuelGauge::computedRegister(uint8_t reg) const {
    // Voltage in steps of 5/16 mV: 3950 mV gives 12640 = 0x3160, read as 0x31 high and 0x60 low.
    const int rawVoltage = mMillivolts * 16 / 5;
    switch (reg) {
        case kRegChipId:
            return kChipId;
        case kRegVoltageHigh:
            return static_cast<uint8_t>((rawVoltage >> 8) & 0xFF);
        case kRegVoltageLow:
            return static_cast<uint8_t>(rawVoltage & 0xFF);
        case kRegSoc:
            return static_cast<uint8_t>(mSoc256 >> 8);
        case kRegSocFraction:
            return static_cast<uint8_t>(mSoc256 & 0xFF);
        case kRegTemperature:
            // Half-degree steps offset by 40.0 °C: 250 tenths gives 130, and the setter's
            // -400..875 range maps onto 0..255.
            return static_cast<uint8_t>((mTemperature + 400) / 5);
        default:
            return mRegs[reg];
    }
}

uint8_t SimFuelGauge::readRegister(uint8_t reg) {
    // Just after a restart the first reads report a busy chip id and an SOC of 0xFF, each counter
    // dropping by one per read.
    if (reg == kRegChipId && mBusyIdReads > 0) {
        --mBusyIdReads;
        return kBusyChipId;
    }
    if (reg == kRegSoc && mBusySocReads > 0) {
        --mBusySocReads;
        return 0xFF;
    }
    return computedRegister(reg);
}

void SimFuelGauge::writeRegister(uint8_t reg, uint8_t value) {
    if (isMeasurement(reg)) {
        return;  // read-only
    }
    if (reg == kRegMode) {
        // The mode value is stored as well, so reading the mode register returns the last value
        // written.
        writeMode(value);
    }
    mRegs[reg] = value;
}

void SimFuelGauge::writeMode(uint8_t value) {
    // Any value out of sequence starts over; a fresh 0xF0 always goes back to step 1, even in
    // mid-sequence.
    if (value == kModeRestart) {
        mRestartStep = 1;
    } else if (value == kModeSleep && mRestartStep == 1) {
        mRestartStep = 2;
    } else if (value == kModeActive && mRestartStep == 2) {
        mRestartStep = 0;
        mBusyIdReads = kBusyChipIdReads;
        mBusySocReads = kBusySocReads;
        ++mRestarts;
    } else {
        mRestartStep = 0;
    }
}

void SimFuelGauge::setCharge(double percent, int millivolts) {
    std::lock_guard<std::mutex> lock(mMutex);
    const double clamped = std::fmin(100.0, std::fmax(0.0, percent));
    // Percent becomes 1/256 steps: 50.5 gives 12928, read as SOC 50 and fraction 128. Clamping
    // voltage to 0..20000 keeps the raw value under 65536.
    mSoc256 = static_cast<int>(std::lround(clamped * 256.0));
    mMillivolts = millivolts < 0 ? 0 : (millivolts > 20000 ? 20000 : millivolts);
}

void SimFuelGauge::setRawStateOfCharge(uint8_t percent, uint8_t fraction) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Not clamped, so a test can produce readings above 100 %.
    mSoc256 = percent * 256 + fraction;
}

void SimFuelGauge::setTemperature(int tenthsCelsius) {
    std::lock_guard<std::mutex> lock(mMutex);
    mTemperature = tenthsCelsius < -400 ? -400 : (tenthsCelsius > 875 ? 875 : tenthsCelsius);
}

uint8_t SimFuelGauge::peek(uint8_t reg) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return computedRegister(reg);
}

int SimFuelGauge::restarts() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRestarts;
}

}  // namespace board
