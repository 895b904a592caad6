// Carries out the upgrade after a completed upload, on a thread of its own: a camera image goes
// to the camera, a board image to sysupgrade; progress goes to the status record and the LEDs.
#include "upgrade/UpgradeExecution.h"

#include <exception>
#include <system_error>

#include "board_io/ShellRunner.h"
#include "common/Log.h"
#include "common/SdkErrorReport.h"
#include "upgrade/SteadyWaitTimer.h"
#include "upgrade/UpgradeImageCheck.h"
#include "zv/Error.hpp"

namespace {

using std::chrono::milliseconds;

// The command always names the board's fixed upload file, never a path taken from a client.
constexpr const char* kSysupgradeCommand = "sysupgrade -v /tmp/upgrade.bin";

}  // namespace

UpgradeExecution::Dependencies UpgradeExecution::boardDependencies(UpgradeStatusSink& status, LedSink& leds,
                                                                   CameraUpgradeHooks camera) {
    return Dependencies{.status = status,
                        .leds = leds,
                        .camera = std::move(camera),
                        .shell = [](const std::string& command) { return board::ShellRunner::run(command); },
                        .timer = std::make_unique<SteadyWaitTimer>()};
}

UpgradeExecution::UpgradeExecution(Dependencies deps)
    : mStatus(deps.status),
      mLeds(deps.leds),
      mCamera(std::move(deps.camera)),
      mShell(std::move(deps.shell)),
      mTimer(std::move(deps.timer)) {}

UpgradeExecution::~UpgradeExecution() { stop(); }

bool UpgradeExecution::start(const std::string& hostPath, unsigned long imageLength,
                             std::function<void()> transferEnded) {
    if (mStopping.load() || mRunning.exchange(true)) {
        return false;
    }
    join();  // the previous run has finished its last step, so this returns at once
    try {
        std::lock_guard<std::mutex> lock(mThreadMutex);
        mThread = std::thread([this, hostPath, imageLength, done = std::move(transferEnded)] {
            thread_net_update(hostPath, imageLength, done);
        });
    } catch (const std::system_error& e) {
        Log::outf("upgrade thread not started: %s\n", e.what());
        mRunning.store(false);
        return false;
    }
    return true;
}

void UpgradeExecution::join() {
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(mThreadMutex);
        finished = std::move(mThread);
    }
    if (finished.joinable()) {
        finished.join();
    }
}

void UpgradeExecution::stop() {
    mStopping.store(true);
    mTimer->wake();
    join();
}

void UpgradeExecution::thread_net_update(const std::string& hostPath, unsigned long imageLength,
                                         const std::function<void()>& transferEnded) {
    if (!runGuarded(hostPath, imageLength)) {
        try {
            failCameraUpgrade();
        } catch (...) {
            Log::line("upgrade failure not recorded");
        }
    }
    if (transferEnded) {
        transferEnded();
    }
    pause(milliseconds(3000));
    mRunning.store(false);
}

// An error must not escape the thread (it would end the process): it ends the run as failed.
bool UpgradeExecution::runGuarded(const std::string& hostPath, unsigned long imageLength) {
    try {
        runSteps(hostPath, imageLength);
        return true;
    } catch (const zv::Error& e) {
        reportSdkError(e);
    } catch (const std::exception& e) {
        Log::outf("upgrade run failed: %s\n", e.what());
    } catch (...) {
        Log::line("upgrade run failed");
    }
    return false;
}

void UpgradeExecution::runSteps(const std::string& hostPath, unsigned long imageLength) {
    pause(milliseconds(1000));
    report(UpgradePhase::Prepare, 30);
    if (UpgradeImageCheck::zv_upgrade_VIVuviImage_check(hostPath, mCamera.identity)) {
        upgradeCamera(hostPath);
    } else if (UpgradeImageCheck::zv_upgrade_ZiduzirImage_check(hostPath, imageLength)) {
        upgradeBoard();
    } else {
        rejectImage();
    }
}

void UpgradeExecution::upgradeCamera(const std::string& hostPath) {
    report(UpgradePhase::Verify, 50);
    pause(milliseconds(200));
    report(UpgradePhase::Upgrading, 0);
    pause(milliseconds(500));
    report(UpgradePhase::Upgrading, 60);
    // Success is what the SDK call says; a failed call is never followed by a completion.
    if (!mCamera.upgrade || !mCamera.upgrade(hostPath.c_str()) || !waitForCameraReturn()) {
        failCameraUpgrade();
        return;
    }
    for (int percent : {70, 80, 90}) {
        report(UpgradePhase::Upgrading, percent);
        pause(milliseconds(100));
    }
    report(UpgradePhase::Completed, 100);
    pause(milliseconds(100));
    report(UpgradePhase::CompletedReboot, 100);
    mLeds.setLedState(LedState::SecondSteady);
}

// The flashed camera restarts: completion is reported only once it is back. A restart too quick
// to be seen leaving is taken as back when the camera is ready after the leave wait.
bool UpgradeExecution::waitForCameraReturn() {
    pollCamera(false, kCameraLeaveWait);
    return pollCamera(true, kCameraReturnWait);
}

// Polls until the camera's readiness is wantReady or limit has passed; the final readiness
// equals wantReady.
bool UpgradeExecution::pollCamera(bool wantReady, milliseconds limit) {
    for (milliseconds waited{0}; waited < limit && !mStopping.load(); waited += kCameraPoll) {
        if (cameraReady() == wantReady) {
            return true;
        }
        pause(kCameraPoll);
    }
    return cameraReady() == wantReady;
}

void UpgradeExecution::upgradeBoard() {
    report(UpgradePhase::Verify, 50);
    report(UpgradePhase::Upgrading, 0);
    pause(milliseconds(300));
    report(UpgradePhase::Upgrading, 60);
    pause(milliseconds(200));
    report(UpgradePhase::Completed, 100);
    pause(milliseconds(500));
    mShell(kSysupgradeCommand);
    mLeds.setLedState(LedState::PairSteady);
}

void UpgradeExecution::rejectImage() {
    report(UpgradePhase::VerificationFailed, 0);
    mLeds.setLedState(LedState::SecondSteady);
}

void UpgradeExecution::failCameraUpgrade() {
    report(UpgradePhase::CameraFailed, 0);
    if (mCamera.markFailed) {
        mCamera.markFailed();
    }
}

void UpgradeExecution::report(UpgradePhase phase, int percent) { mStatus.setUpgradeStatus(phase, percent); }

void UpgradeExecution::pause(milliseconds duration) { mTimer->waitFor(duration, mStopping); }

bool UpgradeExecution::cameraReady() { return mCamera.ready && mCamera.ready(); }
