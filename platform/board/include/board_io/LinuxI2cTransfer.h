// i2c transfers through the kernel's i2c-dev interface (one I2C_RDWR ioctl per transfer).
#pragma once

#include "board_io/I2cTransfer.h"

struct i2c_rdwr_ioctl_data;

namespace board {

class LinuxI2cTransfer : public I2cTransfer {
public:
    // The call that hands a combined transfer to the bus device: ioctl(fd, I2C_RDWR, data) on the
    // board; tests put a fake chip here.
    using RdwrCall = int (*)(int fd, i2c_rdwr_ioctl_data* data);

    LinuxI2cTransfer();
    explicit LinuxI2cTransfer(RdwrCall rdwr);

    // Opens the bus device ("/dev/i2c-0") under the board root.
    int open(const std::string& device) override;
    int transfer(int handle, I2cMessage* messages, int count) override;
    void close(int handle) override;

private:
    RdwrCall const mRdwr;  // constant after construction
};

}  // namespace board
