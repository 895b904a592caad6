// Runs the timed aging test on its own thread: LED and running flag while it lasts, then the
// aging flag is stored and the box powers off.
#include "upgrade/AgingTestRunner.h"

#include <cstdint>

#include "board/WifiDeviceParamStorage.h"
#include "board/ZVWifiDeviceParam.h"

AgingTestRunner::AgingTestRunner(Actions actions, WaitTimer& timer) : mActions(std::move(actions)), mTimer(timer) {}

AgingTestRunner::~AgingTestRunner() {
    close();
}

std::thread AgingTestRunner::takeRun(bool closing) {
    std::thread run;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        run = std::move(mThread);
        mClosed = mClosed || closing;
        mCancelled = true;
    }
    mTimer.wake();
    return run;
}

void AgingTestRunner::start(int seconds) {
    std::thread previous = takeRun(false);
    if (previous.joinable()) {
        previous.join();
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (mClosed) {
        return;
    }
    // The previous run is joined, so nobody else reads the flag until the new run starts.
    mCancelled = false;
    mThread = std::thread(&AgingTestRunner::run, this, seconds);
}

void AgingTestRunner::close() {
    std::thread run = takeRun(true);
    if (run.joinable()) {
        run.join();
    }
}

void AgingTestRunner::run(int seconds) {
    mActions.setAgingTestRunning(true);
    mActions.setLedState(LedState::SecondBlinking);
    if (!mTimer.waitFor(std::chrono::seconds(seconds), mCancelled)) {
        mActions.setAgingTestRunning(false);
        return;
    }
    finish();
}

void AgingTestRunner::finish() {
    mActions.console("\n***Aging test finish***\n");
    CheckE2pFile(kE2pRecoverAgingCommand);
    const int32_t aged = 1;
    writeWifiDeviceParam(kParamAgingFlag, reinterpret_cast<const char*>(&aged), sizeof(aged));
    mActions.setLedState(LedState::ThirdBlinking);
    mActions.setAgingTestRunning(false);
    mActions.powerOff();
}
