// The box reports no LED state on any channel; what its documented behaviour says the LEDs show,
// given what a client did (a heartbeat) and what it read (the upgrade status record).
#pragma once

#include <cstdint>
#include <string>

namespace zvctl {

struct LedHint {
    std::string display;  // for example "LED 2 steady"
    std::string basis;    // why the documentation leads there
};

class DocumentedLeds {
public:
    // LEDs are numbered as the led property (1044) numbers them.
    static LedHint afterHeartbeat(int16_t upgradeStatus, int16_t percentage);
};

}  // namespace zvctl
