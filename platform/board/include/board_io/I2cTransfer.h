// The i2c-dev seam: open a bus, one combined transfer of messages, close.
#pragma once

#include <cstdint>
#include <string>

namespace board {

struct I2cMessage {
    uint16_t addr;  // 7-bit address
    bool read;      // true: read len bytes into buf; false: write len bytes from buf
    uint8_t* buf;
    uint16_t len;
};

class I2cTransfer {
public:
    virtual ~I2cTransfer() = default;
    // A handle >= 0, or -1 with errno set.
    virtual int open(const std::string& device) = 0;
    // One combined transfer (I2C_RDWR): the number of messages on success, -1 with errno set.
    virtual int transfer(int handle, I2cMessage* messages, int count) = 0;
    virtual void close(int handle) = 0;

    // The process-wide transfer: Linux i2c-dev on the board, the simulated fuel gauge in sim.
    static I2cTransfer& current();
    // Replaces the process-wide transfer (tests); nullptr restores the default. Not owned.
    static void setCurrent(I2cTransfer* transfer);
};

}  // namespace board
