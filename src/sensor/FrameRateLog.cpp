// Frame counter and rate line of one sensor class.
#include "sensor/FrameRateLog.h"

#include "common/Log.h"

bool FrameRateLog::count() {
    if (!mMeter) {
        mMeter = std::make_unique<FpsMeter>();
    }
    const float fps = mMeter->update();
    const bool print = mCounter % 300 == 0;
    if (print) {
        Log::outf("%s%g\n", mText, static_cast<double>(fps));
    }
    const int32_t before = mCounter++;
    if (before > 1800) {
        mCounter = 0;
    }
    return print;
}
