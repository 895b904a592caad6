// The simulated USB stick: its files under /mnt/sda1/ and the uevents of plugging it in and out.
#pragma once

#include <string>

namespace board {

class SimUsbStick {
public:
    // Copies the files of dir (an existing directory) to /mnt/sda1/, replacing what was there,
    // then announces a bound usb-storage device. The number of files copied, or -1 with error set.
    static int insert(const std::string& dir, std::string& error);
    // Announces the device gone and empties /mnt/sda1/.
    static bool remove(std::string& error);

private:
    static bool clearMountPoint(std::string& error);
};

}  // namespace board
