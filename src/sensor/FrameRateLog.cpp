// Frame counter and rate line of one sensor class.
#include "sensor/FrameRateLog.h"

#include <iostream>

bool FrameRateLog::count() {
    if (!mMeter) {
        mMeter = std::make_unique<FpsMeter>();
    }
    const float fps = mMeter->update();
    const bool print = mCounter % 300 == 0;
    if (print) {
        std::cout << mText << fps << std::endl;
    }
    const int32_t before = mCounter++;
    if (before > 1800) {
        mCounter = 0;
    }
    return print;
}
