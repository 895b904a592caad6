// Carries out the upgrade after a completed upload, on a thread of its own: a camera image goes
// to the camera, a board image to sysupgrade; progress goes to the status record and the LEDs.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/LedSink.h"
#include "common/UpgradeStatusSink.h"
#include "upgrade/CameraUpgradeHooks.h"
#include "upgrade/WaitTimer.h"

class UpgradeExecution {
public:
    // Runs one shell command and returns its status (board::ShellRunner::run in the process).
    using ShellRun = std::function<int(const std::string& command)>;

    struct Dependencies {
        UpgradeStatusSink& status;  // the control server's status record
        LedSink& leds;
        CameraUpgradeHooks camera;
        ShellRun shell;
        std::unique_ptr<WaitTimer> timer;  // the pauses between the steps
    };

    // After a successful camera upgrade: how long the camera may take to leave, and then to come back.
    static constexpr auto kCameraLeaveWait = std::chrono::milliseconds(3000);
    static constexpr auto kCameraReturnWait = std::chrono::milliseconds(30000);
    static constexpr auto kCameraPoll = std::chrono::milliseconds(100);

    // The boards' shell runner and a steady timer around the given sinks and camera hooks.
    static Dependencies boardDependencies(UpgradeStatusSink& status, LedSink& leds, CameraUpgradeHooks camera);

    explicit UpgradeExecution(Dependencies deps);
    // Stops a running run (see stop()).
    ~UpgradeExecution();
    UpgradeExecution(const UpgradeExecution&) = delete;
    UpgradeExecution& operator=(const UpgradeExecution&) = delete;

    // Starts a run on its own thread for the uploaded file at hostPath, announced with
    // imageLength bytes. transferEnded is called on that thread once the run no longer needs the
    // transfer flag, also when the run fails. False when a run is still going, after stop(), or
    // when the thread could not be created (transferEnded is then not called).
    bool start(const std::string& hostPath, unsigned long imageLength, std::function<void()> transferEnded);
    // True from start() until the run's thread has taken its last step.
    bool running() const { return mRunning.load(); }
    // Blocks until a started run has ended; its pauses are kept.
    void join();
    // Cuts the pauses of a running run short and joins it; the camera upgrade call itself is not
    // interrupted. No run starts afterwards.
    void stop();

private:
    // The run, on its own thread; no lock is held while it runs.
    void thread_net_update(const std::string& hostPath, unsigned long imageLength,
                           const std::function<void()>& transferEnded);
    bool runGuarded(const std::string& hostPath, unsigned long imageLength);
    void runSteps(const std::string& hostPath, unsigned long imageLength);
    void upgradeCamera(const std::string& hostPath);
    bool waitForCameraReturn();
    bool pollCamera(bool wantReady, std::chrono::milliseconds limit);
    void upgradeBoard();
    void rejectImage();
    void failCameraUpgrade();
    void report(UpgradePhase phase, int percent);
    void pause(std::chrono::milliseconds duration);
    bool cameraReady();

    // Constant after construction; the sinks and hooks are thread-safe.
    UpgradeStatusSink& mStatus;
    LedSink& mLeds;
    const CameraUpgradeHooks mCamera;
    const ShellRun mShell;
    const std::unique_ptr<WaitTimer> mTimer;

    std::atomic<bool> mRunning{false};   // a run was started and has not finished
    std::atomic<bool> mStopping{false};  // cuts the pauses short; set once by stop()

    std::mutex mThreadMutex;  // guards mThread; never held while joining
    std::thread mThread;
};
