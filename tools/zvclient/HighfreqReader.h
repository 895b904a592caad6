// Reads the high-frequency stream (port 8900) and splits it into IMU samples, key events and
// battery readings.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/HighfreqWire.h"

namespace zvclient {

struct HighfreqRecord {
    enum class Kind { Imu, Key, Battery } kind = Kind::Imu;
    // IMU (the simulated camera's 48-byte block)
    uint32_t sequence = 0;
    uint64_t timeUs = 0;
    float accel[3] = {};
    float gyro[3] = {};
    float temperature = 0;
    // key
    uint16_t keyId = 0;
    uint16_t keyCode = 0;
    // battery
    uint32_t percent = 0;
    uint32_t millivolts = 0;
};

class HighfreqReader {
public:
    static constexpr size_t kImuBlock = protocol::kImuBlockSize;
    static constexpr size_t kRecord = protocol::kHighfreqRecordSize;

    HighfreqReader() = default;
    ~HighfreqReader();
    HighfreqReader(const HighfreqReader&) = delete;
    HighfreqReader& operator=(const HighfreqReader&) = delete;

    // Connects within three seconds; false when the port does not answer.
    bool connect(const std::string& address, int port);
    void close();
    // Waits up to wait for the next record; 1 one read, 0 none yet, -1 closed or out of step.
    int next(HighfreqRecord& record, std::chrono::milliseconds wait);
    const std::string& failure() const { return mFailure; }

    // Splits one record from the front of bytes; the number of bytes used, 0 when incomplete,
    // -1 for an unknown record type.
    static long parse(const std::vector<uint8_t>& bytes, HighfreqRecord& record);
    static std::string keyText(uint16_t keyId, uint16_t code);

private:
    int mFd = -1;  // owned
    std::vector<uint8_t> mPending;
    std::string mFailure;
};

}  // namespace zvclient
