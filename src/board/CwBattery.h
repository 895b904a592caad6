// The CW2017 battery fuel gauge on i2c bus 0: profile loading, configuration and filtered readings.
#pragma once

#include <cstdint>
#include <functional>

// The battery state as last read from the gauge.
struct CwBatteryInfo {
    int version = 0;      // chip id read at initialisation
    int voltage = 0;      // millivolts
    int capacity = 0;     // reported percent, 0..100
    int temperature = 0;  // tenths of a degree Celsius
    int RSOC = 0;         // raw integer state of charge
    uint8_t intConfig = 0;
    uint8_t socAlert = 0;
    int16_t tempMax = 450;
    int16_t tempMin = 0;
    int chargerMode = 0;  // the board has no charger detection
};

// The process-wide battery state, refreshed by cw_init and cw_update.
extern CwBatteryInfo cw_battery;

// Reads length bytes starting at reg; 0, -1 (bus not opened) or -2 (transfer failed).
int cw_i2c_read(uint8_t reg, uint8_t* buffer, int length);
// Writes length bytes starting at reg; 0, -1 (bus not opened) or -4 (transfer failed).
int cw_i2c_write(uint8_t reg, const uint8_t* data, int length);
// Loads the profile when needed, configures the chip and reads the first values; 0 on success.
// Called once at start-up and again by the over-range reset of cw_update.
int cw_init();
// One measurement into cw_battery (voltage, filtered capacity, temperature); logs the values.
// Called by the battery thread only.
void cw_update();

// The gauge logic on one battery state record; cw_init/cw_update use the process-wide one.
class CwBattery {
public:
    explicit CwBattery(CwBatteryInfo& info);

    int init();
    void update();
    // Replaces the 100 ms waits of the restart sequence (tests).
    void setSleep(std::function<void(int ms)> sleepMs) { mSleep = std::move(sleepMs); }

private:
    int readReg(uint8_t reg, uint8_t& value, int line);
    int writeReg(uint8_t reg, uint8_t value, int line);
    int profileCheck();
    int updateProfile();
    int restartChip();
    int configure();
    int initialData();
    int readVoltage();
    int readTemperature();
    int readCapacityRaw(int& capacity);
    int computeCapacity();
    int filterCapacity(unsigned integer, unsigned fraction);

    CwBatteryInfo& mInfo;
    int mResetCount = 0;   // consecutive over-range readings
    int mChargeCount = 0;  // rises seen while charging; stays 0 without a charger
    std::function<void(int ms)> mSleep;
};
