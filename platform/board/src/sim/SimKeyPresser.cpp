// Presses the simulated board's keys by driving their GPIO value files (active low).
#include "SimKeyPresser.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "board_io/BoardRoot.h"
#include "board_io/UniqueFd.h"

namespace board {

namespace {

// Sleeps unless a stop is requested first; false when stopped.
bool pause(int ms, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> lock(mutex);
    return !cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; }) &&
           !stop.stop_requested();
}

}  // namespace

SimKeyPresser::SimKeyPresser(int gpio)
    : mValueFile(BoardRoot::path("/sys/class/gpio/gpio" + std::to_string(gpio) + "/value")) {}

bool SimKeyPresser::setPressed(bool pressed) const {
    // One byte in place, so a reader never sees the file empty.
    UniqueFd fd(::open(mValueFile.c_str(), O_WRONLY | O_CLOEXEC));
    return fd.valid() && ::pwrite(fd.get(), pressed ? "0" : "1", 1, 0) == 1;
}

bool SimKeyPresser::press(int ms, std::stop_token stop) const {
    if (!setPressed(true)) {
        return false;
    }
    pause(ms, stop);
    return setPressed(false);
}

bool SimKeyPresser::perform(Gesture gesture, std::stop_token stop) const {
    switch (gesture) {
        case Gesture::Click:
            return press(kClickMs, stop);
        case Gesture::DoubleClick:
            return press(kDoublePressMs, stop) && pause(kDoubleGapMs, stop) ? press(kDoublePressMs, stop)
                                                                             : setPressed(false);
        case Gesture::Hold:
            return press(kHoldMs, stop);
    }
    return false;
}

}  // namespace board
