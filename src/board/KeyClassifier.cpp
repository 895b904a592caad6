// Classification of key samples by press length and the gap between clicks.
#include "board/KeyClassifier.h"

namespace board_periph {

namespace {

constexpr int kLongPressSamples = 100;  // about 1 s of continuous press
constexpr int kClickMinSamples = 6;     // shorter presses are contact bounce
constexpr int kClickMaxSamples = 49;
constexpr int64_t kClickWindowMs = 500;

}  // namespace

KeyClassifier::Step KeyClassifier::sample(bool pressed, int64_t nowMs) {
    Step step;
    if (pressed) {
        ++mPressCount;
        if (mPressCount == kLongPressSamples) {
            step.event = kLongPress;
        }
    } else {
        if (mPressCount >= kClickMinSamples && mPressCount <= kClickMaxSamples) {
            if (mClickCount == 0) {
                mWindowStartMs = nowMs;
            }
            ++mClickCount;
            step.clickAdded = true;
        }
        mPressCount = 0;
    }
    if (mClickCount > 0 && nowMs - mWindowStartMs > kClickWindowMs) {
        if (mClickCount == 1) {
            step.event = kSingleClick;
        } else if (mClickCount == 2) {
            step.event = kDoubleClick;
        } else {
            step.unsupported = true;
        }
        mClickCount = 0;
    }
    return step;
}

}  // namespace board_periph
