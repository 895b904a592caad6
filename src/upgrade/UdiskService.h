// The USB-storage service: watches for a USB stick being bound and acts on its files (aging
// test, system or full board package).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "board_io/UeventSource.h"
#include "board_io/UniqueFd.h"
#include "common/LedSink.h"
#include "upgrade/AgingTestRunner.h"
#include "upgrade/PackageInstaller.h"
#include "upgrade/StickFileName.h"
#include "upgrade/WaitTimer.h"

class UdiskService {
public:
    // What the owning application lends the service; all are called from the service's threads.
    struct AppHooks {
        std::function<void(bool)> setAgingTestRunning;  // holds off the idle power-off while true
        std::function<void(LedState)> setLedState;
        std::function<void()> powerOff;  // blocks while the board powers down
    };
    struct Dependencies {
        AppHooks app;
        std::unique_ptr<board::UeventSource> uevents;  // not yet open
        PackageInstaller::ShellRun shell;
        std::unique_ptr<WaitTimer> timer;                  // settle pause and aging-test length
        std::function<void(const std::string&)> console;  // one message to the system console
    };


    // The board's own pieces (uevent source of this build, shell runner, steady timer, console)
    // around the application's hooks.
    static Dependencies boardDependencies(AppHooks app);

    explicit UdiskService(Dependencies deps);
    // Stops the monitor and any running aging test.
    ~UdiskService();
    UdiskService(const UdiskService&) = delete;
    UdiskService& operator=(const UdiskService&) = delete;

    // Reads the firmware version, announces the service and starts the hot-plug thread; 0, or
    // -1 when the monitor could not start.
    int start();
    // Stops the hot-plug thread and a running aging test (which then neither stores its flag nor
    // powers off) and joins both; returns promptly. 0, or -1 when the monitor was not running.
    // The service cannot be started again.
    int stop();

    // The first 6 bytes of the firmware version file, read by start(); empty when it is missing.
    std::string firmwareVersion() const;

private:
    int beginHotplugMonitor();
    // With mMutex held: starts the thread; the failure message, or nullptr.
    const char* launchHotplugThread();
    void hotplugThreadLoop();
    void receiveOne();
    void onStorageBound();
    void runAgingTest();
    bool upgradeFrom(StickFileName::Kind kind);
    std::optional<std::string> matchFile(StickFileName::Kind kind);
    void announceMatch(StickFileName::Kind kind, const std::string& name);
    void quietStop();
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static std::string readFirmwareVersion();

    // Constant after construction.
    const AppHooks mApp;
    const std::unique_ptr<WaitTimer> mTimer;
    const std::function<void(const std::string&)> mConsole;
    const PackageInstaller mInstaller;

    // Used by the hot-plug thread while it runs, by start()/stop() otherwise.
    const std::unique_ptr<board::UeventSource> mUevents;
    const board::UniqueFd mWake;  // eventfd that ends the hot-plug thread's wait at once

    mutable std::mutex mMutex;  // guards mThread, mFirmwareVersion; never held while joining
    std::thread mThread;
    std::string mFirmwareVersion;

    std::atomic<bool> mStarted{false};   // the monitor is running
    std::atomic<bool> mLoop{false};      // the hot-plug thread keeps going while set
    std::atomic<bool> mStopping{false};  // cuts the settle pause short

    AgingTestRunner mAging;  // declared last: closed before the hooks it calls go away
};

// Creates the service on the board's pieces around the application's hooks and starts it. The
// caller owns the service and stops it before exit.
std::unique_ptr<UdiskService> UdiskServiceStart(UdiskService::AppHooks app);
