// The high-frequency stream's records (port 8900, little-endian): the camera's IMU blocks and the
// box's fixed-size key and battery records, each starting with its type byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace protocol {

constexpr int kHighfreqPort = 8900;

constexpr uint8_t kHighfreqTypeImu = 1;
constexpr uint8_t kHighfreqTypeKey = 2;
constexpr uint8_t kHighfreqTypeBattery = 3;

// An IMU block as the simulated camera sends it: sequence, time in microseconds, acceleration and
// angular rate (three floats each), temperature.
constexpr size_t kImuBlockSize = 48;
constexpr size_t kImuSequenceOffset = 4;
constexpr size_t kImuTimeOffset = 12;
constexpr size_t kImuAccelOffset = 20;
constexpr size_t kImuGyroOffset = 32;
constexpr size_t kImuTemperatureOffset = 44;

// Key and battery records.
constexpr size_t kHighfreqRecordSize = 248;
constexpr size_t kKeyIdOffset = 16;
constexpr size_t kKeyCodeOffset = 18;
constexpr size_t kBatteryPercentOffset = 13;
constexpr size_t kBatteryMillivoltsOffset = 17;

}  // namespace protocol
