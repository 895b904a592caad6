// i2c transfers through the kernel's i2c-dev interface (one I2C_RDWR ioctl per transfer).
#include "board_io/LinuxI2cTransfer.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "board_io/BoardRoot.h"

namespace board {

namespace {

int kernelRdwr(int fd, i2c_rdwr_ioctl_data* data) {
    return ::ioctl(fd, I2C_RDWR, data);
}

}  // namespace

LinuxI2cTransfer::LinuxI2cTransfer() : mRdwr(kernelRdwr) {}

// A null call falls back to the kernel ioctl, so mRdwr is never null.
LinuxI2cTransfer::LinuxI2cTransfer(RdwrCall rdwr) : mRdwr(rdwr != nullptr ? rdwr : kernelRdwr) {}

int LinuxI2cTransfer::open(const std::string& device) {
    // The path goes through BoardRoot::path, so in sim builds "/dev/i2c-0" opens the file under
    // the board root.
    return ::open(BoardRoot::path(device).c_str(), O_RDWR | O_CLOEXEC);
}

int LinuxI2cTransfer::transfer(int handle, I2cMessage* messages, int count) {
    // A null array, zero or negative count, or more messages than one I2C_RDWR ioctl accepts fails
    // with EINVAL before any call.
    if (messages == nullptr || count <= 0 || count > I2C_RDWR_IOCTL_MAX_MSGS) {
        errno = EINVAL;
        return -1;
    }
    std::vector<i2c_msg> msgs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        msgs[i].addr = messages[i].addr;
        msgs[i].flags = messages[i].read ? I2C_M_RD : 0;
        msgs[i].len = messages[i].len;
        // Only the buffer pointers are copied; the caller's buffers receive read data directly and
        // must stay valid for the call.
        msgs[i].buf = messages[i].buf;
    }
    i2c_rdwr_ioctl_data data{};
    data.msgs = msgs.data();
    data.nmsgs = static_cast<__u32>(count);
    // Returns whatever the ioctl (or the injected call) returns, errno included.
    return mRdwr(handle, &data);
}

void LinuxI2cTransfer::close(int handle) {
    // Negative handles, such as a failed open's -1, are ignored.
    if (handle >= 0) {
        ::close(handle);
    }
}

}  // namespace board
