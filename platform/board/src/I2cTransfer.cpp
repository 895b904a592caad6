// The process-wide i2c transfer: i2c-dev on the board, the simulated fuel gauge in sim builds.
#include "board_io/I2cTransfer.h"

#include <atomic>

#include "board_io/LinuxI2cTransfer.h"
#if ZV_PLATFORM_SIM
#include "board_io/SimFuelGauge.h"
#endif

namespace board {

namespace {

std::atomic<I2cTransfer*> gOverride{nullptr};

}  // namespace

I2cTransfer& I2cTransfer::current() {
    if (I2cTransfer* transfer = gOverride.load()) {
        return *transfer;
    }
#if ZV_PLATFORM_SIM
    return SimFuelGauge::instance();
#else
    static LinuxI2cTransfer linuxTransfer;
    return linuxTransfer;
#endif
}

void I2cTransfer::setCurrent(I2cTransfer* transfer) {
    gOverride.store(transfer);
}

}  // namespace board
