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
#include "camera/CameraDevice.h"
#include "camera/CameraReconnect.h"
#include "camera/LedSink.h"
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
    // TODO(board): LED start-up: setAuxOutputs(true); GpioOpt::Init(); and
    // LedSink::install(<GpioOpt's LED state setter>).
}

void CameraServerApp::installSignalHandlers() {
    if (!mSignals.install()) {
        puts("##################sigaction error");
        exit(-1);
    }
}

void CameraServerApp::startBoardAfterSignals() {
    // TODO(board): battery gauge cw_init(); then the USB-storage service UdiskServiceStart().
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
    // TODO(stream_service): this flag becomes ZVserver::getInstance().mDiscoverStarted.
    mDiscoverStarted = true;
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
    // TODO(board): GpioOpt's power-off ("sync && sleep 1", power GPIO, 5 s wait).
}

void CameraServerApp::shutDown(int signo) {
    ShutdownSequence sequence({
        .writeConsole = ShutdownSequence::writeToConsole,
        .stopControlServer = [] { TcpServer::getInstance().requestStop(); },
        // TODO(highfreq): HighfrqServer::getInstance(8900)->stop();
        .stopHighFrequencyServer = [] {},
        .releaseCamera = [] { CameraDevice::getInstance().releaseAll(); },
        .discoveryStarted = [this] { return mDiscoverStarted.load(); },
        .stopDiscovery =
            [this] {
                ZV_NetDiscoverStop();
                mDiscoverStarted = false;
            },
        .deactivateServices = [] { TcpServer::getInstance().setServiceActive(false); },
        .sleepOneSecond = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); },
        .setLedState = LedSink::setLedState,
        .exitProcess = [](int status) { exit(status); },
    });
    sequence.run(signo);
}
