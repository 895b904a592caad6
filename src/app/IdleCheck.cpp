// Idle power-off check of the supervision loop.
#include "app/IdleCheck.h"

#include "common/Log.h"

namespace {
constexpr int64_t kCheckIntervalSeconds = 10;
constexpr int32_t kIdleChecksBeforePowerOff = 89;
}  // namespace

IdleCheck::IdleCheck(Hooks hooks) : mHooks(std::move(hooks)) {}

bool IdleCheck::isIdle() {
    // The aging-test flag only matters when no control client is connected.
    return mHooks.clientCount() <= 0 && mHooks.agingTestRunning() == 0;
}

void IdleCheck::run() {
    const int64_t now = mHooks.nowSeconds();
    if (mLastCheck == 0) {
        mLastCheck = now;
    }
    if (now - mLastCheck > kCheckIntervalSeconds) {
        mLastCheck = now;
        mReadySleep = isIdle() ? mReadySleep + 1 : 0;
        Log::outf("timeou>>>10s>>readySleep=%d\n", mReadySleep);
    }
    if (mReadySleep > kIdleChecksBeforePowerOff) {
        Log::line("idle>300s, shutdown---! ");
        mHooks.powerOff();
    }
}
