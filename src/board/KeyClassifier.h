// Turns 10 ms samples of a push button into clicks, double clicks and long presses.
#pragma once

#include <cstdint>

namespace board_periph {

class KeyClassifier {
public:
    // Event kinds reported to the key callback.
    static constexpr int kSingleClick = 0;
    static constexpr int kLongPress = 1;
    static constexpr int kDoubleClick = 2;

    struct Step {
        bool clickAdded = false;   // a release ended a click-length press
        bool unsupported = false;  // the window closed with three or more clicks
        int event = -1;            // event kind to report, -1 for none
    };

    // Feeds one sample: pressed state and the monotonic time in whole milliseconds.
    Step sample(bool pressed, int64_t nowMs);

private:
    int mPressCount = 0;  // consecutive pressed samples
    int mClickCount = 0;  // clicks in the open window
    int64_t mWindowStartMs = 0;
};

}  // namespace board_periph
