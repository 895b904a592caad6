// The box reports no LED state on any channel; what its documented behaviour says the LEDs show,
// given what a client did (a heartbeat) and what it read (the upgrade status record).
#include "DocumentedLeds.h"

namespace zvctl {

namespace {

// Statuses an upgrade run passes through and leaves: (0, 30), (1, 50) and 2. The record keeps
// (0, 0) from power-on and (1, 0) from a camera connection as well, which say nothing about a run.
bool runUnderWay(int16_t status, int16_t percentage) {
    return status == 2 || (status == 1 && percentage == 50) || (status == 0 && percentage == 30);
}

}  // namespace

LedHint DocumentedLeds::afterHeartbeat(int16_t status, int16_t percentage) {
    const std::string code = "upgrade status " + std::to_string(status);
    if (runUnderWay(status, percentage)) {
        return {"LEDs 1 and 2 steady", code + ": an upgrade run keeps the upload's LEDs and heartbeats leave them"};
    }
    if (status == 4) {
        // The record stays at 4 after an upload that was given up, so the client cannot tell.
        return {"LEDs 1 and 2 steady while an upload runs, else LED 2 steady",
                code + ": an upload was started; heartbeats change nothing while it runs"};
    }
    return {"LED 2 steady", "set by each heartbeat, unless an LED was switched on with the led property (1044), "
                            "which holds the display"};
}

}  // namespace zvctl
