// Start-up order, supervision loop and SIGINT exit of the camera server.
#include "app/CameraServerApp.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/DiscoveryResponder.h"
#include "app/IdleCheck.h"
#include "app/ShutdownSequence.h"
#include "board/CwBattery.h"
#include "board/GpioOpt.h"
#include "camera/CameraDevice.h"
#include "camera/CameraReconnect.h"
#include "camera/LedSink.h"
#include "camera/ZVContext.h"
#include "encoding/ParserRegistration.h"
#include "control/TcpServer.h"
#include "stream_service/ZVserver.h"

namespace {
constexpr int kLedUpgradeFailed = 1;
constexpr int kLoopPeriodMicros = 10 * 1000;
}  // namespace

void zarvo_sdk_init() {
    try {
        CameraDevice::getInstance().init();
    } catch (const zv::Error& e) {
        printSdkErrorLine(2500, e);
    }
    registerFrameParsers();
}

void CameraServerApp::run() {
    startBoardBeforeSignals();
    installSignalHandlers();
    startBoardAfterSignals();
    zarvo_sdk_init();
    startServices();
    supervise();
}

void CameraServerApp::startBoardBeforeSignals() {
    GpioOpt& leds = GpioOpt::getInstance();
    leds.setAuxOutputs(true);
    leds.Init();
    LedSink::install([](int state) { GpioOpt::getInstance().setLedState(state); });
}

void CameraServerApp::installSignalHandlers() {
    if (!mSignals.install()) {
        puts("##################sigaction error");
        exit(-1);
    }
}

void CameraServerApp::startBoardAfterSignals() {
    cw_init();
    mUdisk = UdiskServiceStart({
        .setAgingTestRunning = [](bool on) { ZVContext::getInstance().agingTestRunning = on ? 1 : 0; },
        .setLedState = LedSink::setLedState,
        .powerOff = [this] { powerOff(); },
    });
}

void CameraServerApp::startServices() {
    try {
        ZVserver::getInstance().init();
    } catch (const zv::Error& e) {
        printSdkErrorLine(2525, e);
    }
    if (CameraDevice::getInstance().mUpgradeFailed) {
        LedSink::setLedState(kLedUpgradeFailed);
    }
    startDiscovery();
    ZVserver::getInstance().mDiscoverStarted = true;
    TcpServer::getInstance().setServiceActive(true);
}

void CameraServerApp::startDiscovery() {
    char version[8] = {};
    ZV_NetDiscoverVersion(version, sizeof(version));
    printf("ZV_NetDiscover version: %.8s\n", version);
    if (ZV_NetDiscoverStart("br-lan", discoveryCallbacks()) < 0) {
        puts("ZV_NetDiscoverStart failed");
    } else {
        puts("ZV_NetDiscoverStart success");
    }
    fflush(stdout);
}

void CameraServerApp::supervise() {
    IdleCheck idle(IdleCheck::processHooks([this] { powerOff(); }));
    for (;;) {
        usleep(kLoopPeriodMicros);
        handlePendingSignals();
        zvc_camera_reconnect_handle(discoveryCallbacks());
        idle.run();
    }
}

void CameraServerApp::handlePendingSignals() {
    for (int signo = mSignals.takePending(); signo != 0; signo = mSignals.takePending()) {
        if (signo == SIGUSR1) {
            printf("Received signal: %d\n", signo);
            fflush(stdout);
        } else if (signo == SIGINT) {
            shutDown(signo);
        }
    }
}

void CameraServerApp::powerOff() {
    GpioOpt::getInstance().powerOff();
}

void CameraServerApp::shutDown(int signo) {
    // A running aging test must neither power off nor outlive the process's exit.
    if (mUdisk) {
        mUdisk->stop();
    }
    ShutdownSequence sequence({
        .writeConsole = ShutdownSequence::writeToConsole,
        .stopControlServer = [] { TcpServer::getInstance().requestStop(); },
        // The high-frequency server (port 8900) is stopped here once it exists.
        .stopHighFrequencyServer = [] {},
        .releaseCamera = [] { CameraDevice::getInstance().releaseAll(); },
        .discoveryStarted = [] { return ZVserver::getInstance().mDiscoverStarted.load(); },
        .stopDiscovery =
            [] {
                ZV_NetDiscoverStop();
                ZVserver::getInstance().mDiscoverStarted = false;
            },
        .deactivateServices = [] { TcpServer::getInstance().setServiceActive(false); },
        .sleepOneSecond = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); },
        .setLedState = LedSink::setLedState,
        .exitProcess = [](int status) { exit(status); },
    });
    sequence.run(signo);
}
