// LED state reports routed to whichever setter is installed.
#include "camera/LedSink.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& setterMutex() {
    static std::mutex mutex;
    return mutex;
}

LedSink::Setter& installedSetter() {
    static LedSink::Setter setter;
    return setter;
}

}  // namespace

void LedSink::install(Setter setter) {
    std::lock_guard<std::mutex> lock(setterMutex());
    installedSetter() = std::move(setter);
}

void LedSink::setLedState(int state) {
    Setter setter;
    {
        std::lock_guard<std::mutex> lock(setterMutex());
        setter = installedSetter();
    }
    // Called outside the lock: the LED controller takes its own state lock.
    if (setter) {
        setter(state);
    }
}
