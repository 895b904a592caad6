// Sysfs GPIO helpers shared by the LEDs and the keys.
#include "board/SysfsGpio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "board_io/BoardRoot.h"
#include "board_io/UniqueFd.h"
#include "common/Log.h"

namespace board_periph {

namespace {

// Writes the whole text to an existing file; prints the failing step with the system error.
int writeWhole(const std::string& path, const std::string& text) {
    // Truncating changes nothing for sysfs attributes and keeps plain files exact.
    board::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC));
    if (!fd.valid()) {
        Log::sysError("open error");
        return -1;
    }
    ssize_t written = ::write(fd.get(), text.data(), text.size());
    if (written != static_cast<ssize_t>(text.size())) {
        Log::sysError("write error");
        return -1;
    }
    return 0;
}

}  // namespace

std::string SysfsGpio::directory(int gpio) {
    char boardPath[64];
    snprintf(boardPath, sizeof(boardPath), "/sys/class/gpio/gpio%d", gpio);
    return board::BoardRoot::path(boardPath);
}

int SysfsGpio::exportPin(int gpio) {
    struct stat st {};
    if (::stat(directory(gpio).c_str(), &st) == 0) {
        return 0;
    }
    if (writeWhole(board::BoardRoot::path("/sys/class/gpio/export"), std::to_string(gpio)) != 0) {
        Log::outf("[%d]iGpioNumber = %d\n", 58, gpio);
        return -1;
    }
    return 0;
}

int SysfsGpio::writeAttribute(int gpio, const char* attribute, const std::string& text) {
    char path[512];
    snprintf(path, sizeof(path), "%s/%s", directory(gpio).c_str(), attribute);
    return writeWhole(path, text);
}

}  // namespace board_periph
