// The process: start-up in its fixed order, the 10 ms supervision loop and the SIGINT exit.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "app/SignalPipe.h"
#include "upgrade/UdiskService.h"

// Opens the camera (errors logged with line 2500) and registers the frame parsers.
void zarvo_sdk_init();

class CameraServerApp {
public:
    // Runs start-up and then supervises forever; returns only when an SDK error escapes
    // (printed with line 2593). The process otherwise ends through SIGINT (status 0), a failed
    // signal installation (status 255) or power-off.
    void run();

private:
    void startBoardBeforeSignals();
    void installSignalHandlers();
    void startBoardAfterSignals();
    void startServices();
    void startDiscovery();
    [[noreturn]] void supervise();
    void handlePendingSignals();
    void shutDown(int signo);
    void powerOff();

    SignalPipe mSignals;
    std::unique_ptr<UdiskService> mUdisk;  // stopped on the SIGINT path before exit
};
