// i2c transfers through the kernel's i2c-dev interface (one I2C_RDWR ioctl per transfer).
#pragma once

#include "board/I2cTransfer.h"

namespace board {

class LinuxI2cTransfer : public I2cTransfer {
public:
    int open(const std::string& device) override;
    int transfer(int handle, I2cMessage* messages, int count) override;
    void close(int handle) override;
};

}  // namespace board
