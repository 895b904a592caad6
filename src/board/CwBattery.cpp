// The CW2017 fuel gauge: register access through the i2c seam, initialisation and updates.
#include "board/CwBattery.h"

#include <memory>
#include <new>
#include <thread>

#include "board_io/I2cTransfer.h"
#include "common/Log.h"

// The process-wide record, bound to the gauge that processGauge builds on first use.
CwBatteryInfo cw_battery;

namespace {

constexpr const char* kBusDevice = "/dev/i2c-0";
constexpr uint16_t kChipAddress = 0x63;

constexpr uint8_t kRegVersion = 0x00;
constexpr uint8_t kRegVoltage = 0x02;  // high byte, low byte at 0x03
constexpr uint8_t kRegSoc = 0x04;      // integer percent, 1/256 percent at 0x05
constexpr uint8_t kRegTemperature = 0x06;
constexpr uint8_t kRegMode = 0x08;
constexpr uint8_t kRegIntConfig = 0x0A;
constexpr uint8_t kRegSocAlert = 0x0B;
constexpr uint8_t kRegProfile = 0x10;
constexpr uint8_t kRegStoredCapacity = 0xA2;

constexpr uint8_t kModeActive = 0x00;
constexpr uint8_t kModeSleep = 0x30;
constexpr uint8_t kModeRestart = 0xF0;
constexpr uint8_t kProfileUpdatedFlag = 0x80;
constexpr uint8_t kNoStoredCapacity = 0xFF;
constexpr int kProfileChecks = 4;

constexpr uint8_t kProfile[80] = {
    0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xC3, 0xBA, 0xAE, 0x9E, 0x98, 0xEA, 0xDD,
    0xD2, 0xB6, 0xA2, 0x8E, 0x84, 0x60, 0x53, 0x49, 0x46, 0x45, 0x43, 0x72, 0x62, 0xD2, 0x7B, 0xEA,
    0xD2, 0x88, 0x7D, 0xAC, 0xC9, 0xCC, 0xC8, 0xBC, 0xAD, 0xC3, 0xBF, 0xBE, 0xC3, 0xC7, 0xC4, 0xC6,
    0xBA, 0xCA, 0xD0, 0xDA, 0xDD, 0xEB, 0xFC, 0x3C, 0x00, 0x00, 0xAB, 0x02, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xDA,
};

// Keeps one bus handle open for the length of one register access.
class BusHandle {
public:
    // Each BusHandle opens the device anew. A negative handle marks a failed open, and the
    // destructor then has nothing to close.
    BusHandle() : mBus(board::I2cTransfer::current()), mHandle(mBus.open(kBusDevice)) {}
    ~BusHandle() {
        if (mHandle >= 0) {
            mBus.close(mHandle);
        }
    }
    BusHandle(const BusHandle&) = delete;
    BusHandle& operator=(const BusHandle&) = delete;
    bool valid() const { return mHandle >= 0; }
    int transfer(board::I2cMessage* messages, int count) { return mBus.transfer(mHandle, messages, count); }

private:
    board::I2cTransfer& mBus;
    int mHandle;
};

// One transfer of two messages: the register number is written, then length bytes are read back,
// so the buffer receives consecutive registers starting at reg.
int i2c_read(BusHandle& bus, uint8_t reg, uint8_t* buffer, int length) {
    board::I2cMessage messages[2] = {
        {kChipAddress, false, &reg, 1},
        {kChipAddress, true, buffer, static_cast<uint16_t>(length)},
    };
    if (bus.transfer(messages, 2) < 0) {
        Log::sysError("[i2c_read] Unable to send data");
        return -1;
    }
    return 0;
}

int i2c_write(BusHandle& bus, uint8_t reg, const uint8_t* data, int length) {
    // The buffer holds the register number followed by the data, so one message of length + 1
    // bytes writes consecutive registers from reg. cw_i2c_write caps length at 0xFFFE so that
    // length + 1 fits the 16-bit message length.
    std::unique_ptr<uint8_t[]> outbuf(new (std::nothrow) uint8_t[length + 1]);
    if (!outbuf) {
        Log::sysError("[i2c_write] malloc outbuf error\n");
        return -1;
    }
    outbuf[0] = reg;
    for (int i = 0; i < length; ++i) {
        outbuf[i + 1] = data[i];
    }
    board::I2cMessage message = {kChipAddress, false, outbuf.get(), static_cast<uint16_t>(length + 1)};
    if (bus.transfer(&message, 1) < 0) {
        Log::sysError("[i2c_write] Unable to send data");
        return -1;
    }
    return 0;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A function-local static, built on the first cw_init or cw_update call and then shared by both.
CwBattery& processGauge() {
    static CwBattery gauge(cw_battery);
    return gauge;
}

}  // namespace

int cw_i2c_read(uint8_t reg, uint8_t* buffer, int length) {
    // The bus is opened and closed for each call, so no handle stays open between register
    // accesses.
    BusHandle bus;
    if (!bus.valid()) {
        Log::outf("[cw_i2c_read] Unable to open i2c control file\n");
        return -1;
    }
    if (i2c_read(bus, reg, buffer, length) != 0) {
        Log::outf("[cw_i2c_read] i2c_read error\n");
        return -2;
    }
    return 0;
}

int cw_i2c_write(uint8_t reg, const uint8_t* data, int length) {
    if (length < 0 || length > 0xFFFE) {
        return -4;  // does not fit one i2c message
    }
    BusHandle bus;
    if (!bus.valid()) {
        Log::outf("[cw_i2c_write] Unable to open i2c control file\n");
        return -1;
    }
    if (i2c_write(bus, reg, data, length) != 0) {
        Log::outf("[cw_i2c_write] i2c_write error\n");
        return -4;
    }
    return 0;
}

int cw_init() { return processGauge().init(); }

void cw_update() { processGauge().update(); }

CwBattery::CwBattery(CwBatteryInfo& info) : mInfo(info), mSleep(sleepMs) {}

int CwBattery::readReg(uint8_t reg, uint8_t& value, int line) {
    if (cw_i2c_read(reg, &value, 1) != 0) {
        Log::outf("line:%d, i2c read error\n", line);
        return -1;
    }
    return 0;
}

int CwBattery::writeReg(uint8_t reg, uint8_t value, int line) {
    if (cw_i2c_write(reg, &value, 1) != 0) {
        Log::outf("line:%d, i2c read error\n", line);
        return -1;
    }
    return 0;
}

// profileCheck is tried up to four times and the loop stops at the first 0. If all attempts fail,
// the last result is returned and configure and initialData never run.
int CwBattery::init() {
    int ret = 1;
    for (int attempt = 0; attempt < kProfileChecks && ret != 0; ++attempt) {
        ret = profileCheck();
    }
    if (ret != 0) {
        return ret;
    }
    if (configure() != 0 || initialData() != 0) {
        return -1;
    }
    return 0;
}

// Keeps the chip's profile when it is active and flagged as updated with the exact bytes;
// otherwise loads it. 0 when the chip ends up with the profile.
int CwBattery::profileCheck() {
    uint8_t mode = 0;
    uint8_t alert = 0;
    if (readReg(kRegMode, mode, 171) != 0 || readReg(kRegSocAlert, alert, 171) != 0) {
        return -1;
    }
    // When the chip is not in active mode or lacks the updated flag in the alert register, the
    // profile is rewritten without comparing any bytes.
    if (mode != kModeActive || (alert & kProfileUpdatedFlag) == 0) {
        return updateProfile();
    }
    // The first profile register that differs from the table triggers a full rewrite of all 80
    // bytes. A failed read returns -1 at once.
    for (int i = 0; i < static_cast<int>(sizeof(kProfile)); ++i) {
        uint8_t value = 0;
        if (readReg(static_cast<uint8_t>(kRegProfile + i), value, 179) != 0) {
            return -1;
        }
        if (value != kProfile[i]) {
            return updateProfile();
        }
    }
    return 0;
}

// Any failed access returns 1, which makes init's loop try again. On success the result is
// whatever restartChip returns.
int CwBattery::updateProfile() {
    for (int i = 0; i < static_cast<int>(sizeof(kProfile)); ++i) {
        if (writeReg(static_cast<uint8_t>(kRegProfile + i), kProfile[i], 191) != 0) {
            return 1;
        }
    }
    uint8_t alert = 0;
    // Sets the updated flag while keeping the other alert bits, and writes the no-stored-capacity
    // marker so that initialData takes the measured value.
    if (readReg(kRegSocAlert, alert, 196) != 0 ||
        writeReg(kRegSocAlert, alert | kProfileUpdatedFlag, 197) != 0 ||
        writeReg(kRegStoredCapacity, kNoStoredCapacity, 198) != 0) {
        return 1;
    }
    return restartChip();
}

// Restarts the chip so that it runs on the new profile, then waits for a sane state of charge.
int CwBattery::restartChip() {
    // Restart, sleep and active modes are written in that order, with a 100 ms pause through
    // mSleep after each write.
    for (uint8_t mode : {kModeRestart, kModeSleep, kModeActive}) {
        if (writeReg(kRegMode, mode, 207) != 0) {
            return 1;
        }
        mSleep(100);
    }
    // Polls the version register up to 11 times, 100 ms apart, while it still reads 0xA0. Running
    // out of attempts is not a failure.
    for (int i = 0; i < 11; ++i) {
        uint8_t version = 0;
        if (readReg(kRegVersion, version, 214) != 0) {
            return 1;
        }
        if (version != 0xA0) {
            break;
        }
        mSleep(100);
    }
    // Waits up to 30 rounds of 100 ms for the integer state of charge to read 100 or less. A
    // timeout still returns 0; only a failed read returns 1.
    for (int i = 0; i < 30; ++i) {
        mSleep(100);
        uint8_t soc = 0;
        if (readReg(kRegSoc, soc, 225) != 0) {
            return 1;
        }
        if (soc <= 100) {
            break;
        }
    }
    return 0;
}

// Both recorded settings are zero, so the interrupt config register gets 0 and the alert register
// keeps only the updated flag that updateProfile set.
int CwBattery::configure() {
    mInfo.intConfig = 0;
    mInfo.socAlert = 0;
    mInfo.tempMax = 450;
    mInfo.tempMin = 0;
    uint8_t alert = 0;
    if (readReg(kRegSocAlert, alert, 241) != 0) {
        return -1;
    }
    uint8_t combined = static_cast<uint8_t>((alert & kProfileUpdatedFlag) | mInfo.socAlert);
    if (writeReg(kRegIntConfig, mInfo.intConfig, 245) != 0 ||
        writeReg(kRegSocAlert, combined, 246) != 0) {
        return -1;
    }
    return 0;
}

// The capacity the chip measures now, in whole percent (at most 100).
int CwBattery::readCapacityRaw(int& capacity) {
    uint8_t soc[2] = {0, 0};
    if (cw_i2c_read(kRegSoc, soc, 2) != 0) {
        Log::outf("line:%d, i2c read error\n", 256);
        return -1;
    }
    // Works out to the integer byte, truncated. For example, bytes 50 and 128 give (12800 + 128) *
    // 25 / 6400 = 50. Readings above 100 are clamped.
    capacity = static_cast<int>((soc[0] * 256 + soc[1]) * 25 / 6400);
    if (capacity > 100) {
        capacity = 100;
    }
    return 0;
}

// Starts from the capacity last reported (kept in the chip across restarts of the program)
// unless the chip now measures less.
int CwBattery::initialData() {
    uint8_t stored = 0;
    int measured = 0;
    if (readReg(kRegStoredCapacity, stored, 271) != 0 || readCapacityRaw(measured) != 0) {
        return -1;
    }
    // The stored value is rejected when it is the marker, above 100, or above the measured value.
    // With stored 80 and measured 75, 75 is written back and used. With stored 70 and measured 75,
    // 70 is kept.
    if (stored == kNoStoredCapacity || stored > 100 || stored > measured) {
        if (writeReg(kRegStoredCapacity, static_cast<uint8_t>(measured), 275) != 0) {
            return -1;
        }
        mInfo.capacity = measured;
    } else {
        mInfo.capacity = stored;
    }
    mInfo.chargerMode = 0;
    uint8_t version = 0;
    if (readReg(kRegVersion, version, 284) != 0) {
        return -1;
    }
    mInfo.version = version;
    Log::outf("version = %x\n", version);
    if (readVoltage() != 0 || readTemperature() != 0) {
        return -1;
    }
    return 0;
}

int CwBattery::readVoltage() {
    uint8_t raw[2] = {0, 0};
    if (cw_i2c_read(kRegVoltage, raw, 2) != 0) {
        Log::outf("line:%d, i2c read error\n", 298);
        return -1;
    }
    // The 16-bit reading times 5/16. For example, bytes 0x0C and 0x80 give 3200 * 5 / 16 = 1000.
    mInfo.voltage = (raw[0] * 256 + raw[1]) * 5 / 16;
    return 0;
}

int CwBattery::readTemperature() {
    uint8_t raw = 0;
    if (readReg(kRegTemperature, raw, 307) != 0) {
        return -1;
    }
    // For example, a raw 90 gives 90 * 5 - 400 = 50, and a raw 0 gives -400.
    mInfo.temperature = raw * 5 - 400;
    return 0;
}

// The capacity to report, or -1 when the chip could not be read.
int CwBattery::computeCapacity() {
    uint8_t soc[2] = {0, 0};
    if (cw_i2c_read(kRegSoc, soc, 2) != 0) {
        Log::outf("line:%d, i2c read error\n", 318);
        return -1;
    }
    // RSOC keeps the raw byte even when it is over range, so the log shows it.
    mInfo.RSOC = soc[0];
    if (soc[0] > 100) {
        // Over range: the chip has lost its state; reset it after several readings in a row.
        int previous = mInfo.capacity;
        // The sixth over-range reading in a row resets the counter, puts the chip to sleep and
        // reruns init, ignoring failures of both. Until then the previous capacity is returned
        // unchanged.
        if (++mResetCount > 5) {
            mResetCount = 0;
            writeReg(kRegMode, kModeSleep, 327);
            init();
        }
        return previous;
    }
    mResetCount = 0;
    return filterCapacity(soc[0], soc[1]);
}

// Holds the value near a percent boundary and lets it rise only in steps of 10 without a charger.
int CwBattery::filterCapacity(unsigned integer, unsigned fraction) {
    // ui is the integer percent and remainder its hundredths. For integer 50 and fraction 230, raw
    // is 13030, ui is 1303000 >> 10 = 1272, and 1272 / 25 = 50. The remainder is (130300000 >> 10)
    // / 25 % 100 = 89.
    unsigned raw = integer * 256 + fraction;
    int ui = static_cast<int>(((raw * 100) >> 10) / 25);
    int remainder = static_cast<int>((((raw * 10000) >> 10) / 25) % 100);
    int previous = mInfo.capacity;
    if (ui >= 100) {
        ui = 100;
    } else if (ui == 0 && remainder <= 10) {
        ui = 0;
    } else if (ui >= previous - 1 && ui <= previous + 1 && (remainder > 80 || remainder < 20)) {
        ui = previous;
    }
    mChargeCount = 0;
    // Rises smaller than 10 are suppressed. With previous 50, a ui of 55 reports 50, while a ui of
    // 60 reports 60.
    if (ui > previous && ui - previous < 10) {
        ui = previous;
    }
    return ui;
}

// chargerMode is always 0. Failed voltage or temperature reads keep their old values. A capacity
// of -1 from a failed read fails the range check, so neither the record nor the stored-capacity
// register changes.
void CwBattery::update() {
    mInfo.chargerMode = 0;
    readVoltage();
    int capacity = computeCapacity();
    if (capacity != mInfo.capacity && capacity >= 0 && capacity <= 100) {
        mInfo.capacity = capacity;
        writeReg(kRegStoredCapacity, static_cast<uint8_t>(capacity), 362);
    }
    readTemperature();
    Log::outf("vol = %d  cap = %d temp = %d RSOC = %d charger_mode = %d\n", mInfo.voltage, mInfo.capacity,
              mInfo.temperature, mInfo.RSOC, mInfo.chargerMode);
}
