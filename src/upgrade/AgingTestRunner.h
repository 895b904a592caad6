// Runs the timed aging test on its own thread: LED and running flag while it lasts, then the
// aging flag is stored and the box powers off.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/LedSink.h"
#include "upgrade/WaitTimer.h"

class AgingTestRunner {
public:
    struct Actions {
        std::function<void(const std::string&)> console;  // one message to the board console
        std::function<void(bool)> setAgingTestRunning;     // the app's flag that holds off idle power-off
        std::function<void(LedState)> setLedState;
        std::function<void()> powerOff;  // blocks while the board powers down
    };


    // timer must outlive the runner.
    AgingTestRunner(Actions actions, WaitTimer& timer);
    ~AgingTestRunner();
    AgingTestRunner(const AgingTestRunner&) = delete;
    AgingTestRunner& operator=(const AgingTestRunner&) = delete;

    // Starts a test of `seconds`; a test already running is dropped and this one replaces it.
    // Does nothing after close().
    void start(int seconds);
    // Ends a running test without finishing it, joins its thread and refuses later starts.
    void close();

private:
    void run(int seconds);
    void finish();
    // Cuts the current run short and hands back its thread for the caller to join.
    std::thread takeRun(bool closing);

    const Actions mActions;
    WaitTimer& mTimer;

    std::mutex mMutex;  // guards mThread and mClosed; never held while joining
    std::thread mThread;
    bool mClosed = false;

    std::atomic<bool> mCancelled{false};  // set to cut the current run's wait short
};
