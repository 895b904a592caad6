// What the monitor says about the LEDs, which the box never reports: the documented effect of a
// heartbeat, overridden while an upload or an upgrade run holds them.
#include "zvctl/DocumentedLeds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DocumentedLeds, FollowTheUpgradeStatusAfterAHeartbeat) {
    struct Case {
        int16_t status;
        int16_t percentage;
        std::string display;
    };
    const std::vector<Case> cases{
        {0, 0, "LED 2 steady"},    // power-on record (also the brief moment between upload and run)
        {1, 0, "LED 2 steady"},    // a camera connected
        {0, 30, "LEDs 1 and 2 steady"},
        {1, 50, "LEDs 1 and 2 steady"},
        {2, 0, "LEDs 1 and 2 steady"},
        {2, 90, "LEDs 1 and 2 steady"},
        {4, 0, "LEDs 1 and 2 steady while an upload runs, else LED 2 steady"},
        {3, 100, "LED 2 steady"},  // the run has ended, so heartbeats set LED 2 again
        {5, 100, "LED 2 steady"},
        {-1, 0, "LED 2 steady"},
        {-6, 0, "LED 2 steady"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + "," + std::to_string(c.percentage));
        const zvctl::LedHint hint = zvctl::DocumentedLeds::afterHeartbeat(c.status, c.percentage);
        EXPECT_EQ(hint.display, c.display);
        EXPECT_FALSE(hint.basis.empty());
    }
}
