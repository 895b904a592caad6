// Start-up order, supervision loop and SIGINT exit of the camera server.
#include "app/CameraServerApp.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "app/DiscoveryResponder.h"
#include "app/IdleCheck.h"
#include "app/KeyStatus.h"
#include "app/ShutdownSequence.h"
#include "app/ControlServerHooks.h"
#include "board/CwBattery.h"
#include "common/Log.h"
#include "common/PeriodTicker.h"
#include "encoding/ParserRegistration.h"
#include "highfreq/BoardRecordFeed.h"

namespace {
// The supervision loop wakes on 10 ms boundaries, which are shared with the key samplers.
constexpr int kLoopPeriodMicros = 10 * 1000;
}  // namespace

CameraServerApp::CameraServerApp() = default;

CameraServerApp::~CameraServerApp() { stopServices(); }

// LEDs are initialised before the signal handlers are installed, and the gauge and USB-disk
// service only afterwards. Then come the camera, the services and the loop. The result is the
// status that shutDown recorded, or 0 when none was recorded.
int CameraServerApp::run() {
    startBoardBeforeSignals();
    installSignalHandlers();
    startBoardAfterSignals();
    zarvo_sdk_init();
    startServices();
    supervise();
    stopServices();
    return mExitStatus.value_or(0);
}

void CameraServerApp::startBoardBeforeSignals() {
    mLeds.setAuxOutputs(true);
    mLeds.Init();
}

// A failed install ends the process at once, before the camera or any server exists.
void CameraServerApp::installSignalHandlers() {
    if (!mSignals.install()) {
        Log::line("##################sigaction error");
        exit(-1);
    }
}

// The USB-disk service reports aging-test state into mZvContext, where the idle check in supervise
// reads it to avoid powering off during a test.
void CameraServerApp::startBoardAfterSignals() {
    mGauge.init();
    mUdisk = UdiskServiceStart({
        .setAgingTestRunning = [this](bool on) { mZvContext.agingTestRunning = on ? 1 : 0; },
        .setLedState = [this](LedState state) { mLeds.setLedState(state); },
        .powerOff = [this] { mLeds.powerOff(); },
    });
}

// A camera init error is logged with code 2500 and start-up continues without it. The frame
// parsers reach the camera only through the shared CameraGate, which stopServices closes before
// the camera is destroyed.
void CameraServerApp::zarvo_sdk_init() {
    mCamera = std::make_unique<CameraDevice>(mLeds, mTcpServer);
    mCameraSlot = std::make_unique<InstanceSlot<CameraDevice>>(*mCamera);
    try {
        mCamera->init();
    } catch (const zv::Error& e) {
        printSdkErrorLine(2500, e);
    }
    mParserCameraGate = std::make_shared<CameraGate>(*mCamera);
    registerFrameParsers(mParsers, ParserEnvironment{
        [gate = mParserCameraGate] { return gate->with([](CameraDevice& c) { return c.getDevice(); }); },
        [gate = mParserCameraGate](int32_t out[5]) { gate->with([out](CameraDevice& c) { c.getRleCompressVal(out); }); },
    });
}

// A stream-server init error is logged with code 2525 and start-up continues. The reconnect hooks
// take the upload flag from the control server, use the signal handler's interruptible sleep, and
// treat a requested stop as the box stopping.
void CameraServerApp::startServices() {
    mStreams = std::make_unique<ZVserver>(*mCamera, ZVserver::Services{mClaims, {mSensorUsers, mParsers}});
    mStreamsSlot = std::make_unique<InstanceSlot<ZVserver>>(*mStreams);
    mReconnect = std::make_unique<CameraReconnectHandler>(
        *mCamera, *mStreams,
        CameraReconnectHandler::Hooks{
            [this] { return mTcpServer.isRawTransferActive(); },
            [] { ZV_NetDiscoverSetPauseStatus(1); },
            [this](std::chrono::milliseconds pause) { mSignals.sleepUnlessStopping(pause); },
            // IMU delivery follows the camera to its new device.
            [this] {
                // The server is null once stopServices has reset it, so a late replacement notice
                // is dropped.
                if (mHighfrqServer) mHighfrqServer->cameraReplaced();
            },
            [] { return std::chrono::steady_clock::now(); },
            [this] { return mSignals.stopRequested(); },
        });
    try {
        mStreams->init();
    } catch (const zv::Error& e) {
        printSdkErrorLine(2525, e);
    }
    // Both servers exist before either starts: the control server's hooks reach the other one.
    createHighFrequencyServer();
    startControlServer();
    mHighfrqServer->start();
    // A camera upgrade that failed earlier is shown on the LEDs before discovery starts.
    if (mCamera->upgradeFailed()) {
        mLeds.setLedState(LedState::FirstSteady);
    }
    // Discovery starts last, and only then are the discovery flag and the control server's
    // service-active flag set, which shutDown later reads and clears.
    startDiscovery();
    mStreams->setDiscoverStarted(true);
    mTcpServer.setServiceActive(true);
}

// The camera is captured as a raw pointer. It stays valid because stopServices destroys the
// high-frequency server before the camera. The board inputs are created after the server because
// they are built with its inlet.
void CameraServerApp::createHighFrequencyServer() {
    CameraDevice* camera = mCamera.get();
    HighfrqServer::Dependencies dependencies = HighfrqServer::boardDependencies([camera] { return camera->getDevice(); });
    // The inputs go before the server does (see stopServices); a later stop finds none.
    dependencies.startInputs = [this] {
        if (mBoardInputs) mBoardInputs->start();
    };
    dependencies.stopInputs = [this] {
        if (mBoardInputs) mBoardInputs->stopBattery();
    };
    mHighfrqServer = std::make_unique<HighfrqServer>(8900, std::move(dependencies));
    mHighfrqServerSlot = std::make_unique<InstanceSlot<HighfrqServer>>(*mHighfrqServer);
    mBoardInputs = std::make_unique<BoardInputs>(BoardInputs::boardDependencies(mGauge, mBatteryInfo),
                                                 std::make_shared<BoardRecordFeed>(mHighfrqServer->inlet()));
}

// The hooks capture the high-frequency server as a raw pointer, and stopServices stops the control
// server before resetting that server. Each upload gets its own FirmwareUpload bound to the
// control server that asked for it, and that server listens on port 8090.
void CameraServerApp::startControlServer() {
    HighfrqServer* highfrq = mHighfrqServer.get();
    PropertyHandler::Hooks boardHooks;
    boardHooks.setLedStateLocked = [this](LedState state) { mLeds.setLedStateLocked(state); };
    boardHooks.powerOff = [this] { mLeds.powerOff(); };
    boardHooks.keyStatus = &key_status;
    boardHooks.stopImu = [highfrq] { highfrq->stopImu(); };
    boardHooks.startImu = [highfrq] { highfrq->startImu(); };
    mStreams->setPropertyHooks(boardHooks);
    TcpServer::Options options;
    options.setHighFrequencyDisconnect = [highfrq](bool requested) { highfrq->setDisconnectRequest(requested ? 1 : 0); };
    options.makeUpload = [this](TcpServer& server) {
        return std::make_unique<FirmwareUpload>(
            FirmwareUpload::ServerHooks{[&server] { return server.isServiceActive(); },
                                        [&server](bool active) { server.setRawTransferActive(active); },
                                        {}},
            UpgradeExecution::boardDependencies(server, mLeds, cameraUpgradeHooks()));
    };
    mTcpServer.start(8090, ControlServerHooks::forBox(*mCamera, mLeds, mStreams->propertyHandlerFn()),
                     std::move(options));
}

// The identity lambda returns no value while the camera manager has no device. Otherwise it
// reports the device's vendor and product ids.
CameraUpgradeHooks CameraServerApp::cameraUpgradeHooks() {
    CameraDevice* camera = mCamera.get();
    return CameraUpgradeHooks{
        [camera]() -> std::optional<CameraIdentity> {
            std::shared_ptr<zv::Device> device = camera->getDevice();
            if (!device) return std::nullopt;
            std::shared_ptr<zv::DeviceInfo> info = device->getDeviceInfo();
            return CameraIdentity{info->vid(), info->pid()};
        },
        [camera] { return camera->isCameraReady(); },
        [camera](const char* path) { return camera->zvDeviceUpgrade(path); },
        [camera] { camera->setUpgradeFailed(true); },
    };
}

void CameraServerApp::startDiscovery() {
    // The buffer holds 8 characters, and "%.8s" prints at most 8, even when the returned version
    // fills the buffer without a terminator.
    char version[8] = {};
    ZV_NetDiscoverVersion(version, sizeof(version));
    Log::outf("ZV_NetDiscover version: %.8s\n", version);
    // A failed start is only logged. The server keeps running, and the discovery-started flag is
    // still set afterwards.
    if (ZV_NetDiscoverStart("br-lan", discoveryCallbacks()) < 0) {
        Log::line("ZV_NetDiscoverStart failed");
    } else {
        Log::line("ZV_NetDiscoverStart success");
    }
}

// The idle check is given the wall clock in seconds, the number of connected control clients, the
// aging-test flag, and the power-off action.
void CameraServerApp::supervise() {
    IdleCheck idle(IdleCheck::Hooks{
        [] { return static_cast<int64_t>(time(nullptr)); },
        [this] { return mTcpServer.getClientConnectNumber(); },
        [this] { return mZvContext.agingTestRunning.load(); },
        [this] { mLeds.powerOff(); },
    });
    // Turns on the shared 10 ms boundaries (the key samplers wake on them too); the wait ends
    // early for a signal, so a SIGINT is acted on at once instead of at the next turn.
    const PeriodTicker ticker{std::chrono::microseconds(kLoopPeriodMicros)};
    while (!mExitStatus) {
        // waitUntil returns true when a signal arrived, so signals are handled at most one wait
        // after they come in.
        if (mSignals.waitUntil(ticker.next(PeriodTicker::Clock::now()))) {
            handlePendingSignals();
        }
        // The exit status is checked again so that no reconnect work starts once a signal has
        // begun the shutdown.
        if (mExitStatus) {
            break;
        }
        // This call can block the loop while a firmware upload runs, and for the pause that
        // follows a disconnection.
        mReconnect->zvc_camera_reconnect_handle(discoveryCallbacks());
        idle.run();
    }
}

void CameraServerApp::handlePendingSignals() {
    // All pending signals are drained, but the loop stops as soon as an exit status is set, so a
    // second SIGINT or SIGTERM does not run the shutdown again. SIGUSR1 is only logged, and any
    // other signal is dropped.
    for (int signo = mSignals.takePending(); signo != 0 && !mExitStatus; signo = mSignals.takePending()) {
        if (signo == SIGUSR1) {
            Log::outf("Received signal: %d\n", signo);
        } else if (signo == SIGINT || signo == SIGTERM) {
            shutDown(signo);
        }
    }
}

// exitProcess only records the status. The loop in supervise sees it, and run then calls
// stopServices.
void CameraServerApp::shutDown(int signo) {
    // A running aging test must neither power off nor outlive the process's exit.
    if (mUdisk) {
        mUdisk->stop();
    }
    ShutdownSequence sequence({
        .writeConsole = ShutdownSequence::writeToConsole,
        .stopControlServer = [this] { mTcpServer.stop(); },
        .stopHighFrequencyServer = [this] { mHighfrqServer->stop(); },
        .releaseCamera = [this] { mCamera->releaseAll(); },
        .discoveryStarted = [this] { return mStreams->discoverStarted(); },
        .stopDiscovery =
            [this] {
                ZV_NetDiscoverStop();
                mStreams->setDiscoverStarted(false);
            },
        .deactivateServices = [this] { mTcpServer.setServiceActive(false); },
        .sleepOneSecond = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); },
        .setLedState = [this](LedState state) { mLeds.setLedState(state); },
        .exitProcess = [this](int status) { mExitStatus = status; },
    });
    sequence.run(signo);
}

// Reverse order of start; each step is idempotent, so the destructor may repeat it.
void CameraServerApp::stopServices() {
    // Its client threads call into the stream server, the camera manager and the
    // high-frequency server.
    mTcpServer.stop();
    // The high-frequency server is stopped before the board inputs that feed it are destroyed. Its
    // slot is reset before the server object itself.
    if (mHighfrqServer) {
        mHighfrqServer->stop();
        mBoardInputs.reset();  // the key monitors first: they report into the server's inlet
        mHighfrqServerSlot.reset();
        mHighfrqServer.reset();
    }
    // The stream server exits with 0 here, whereas the reconnect handler uses 1 when it rebuilds.
    if (mStreams) {
        mStreams->Exit(0);
        mStreamsSlot.reset();
        mStreams.reset();
    }
    // The reconnect handler holds a reference to the camera, so it is destroyed before the camera.
    mReconnect.reset();
    if (mCamera) {
        // Closing the gate first cuts the parsers off before the camera slot and the camera are
        // destroyed.
        if (mParserCameraGate) mParserCameraGate->close();
        mCameraSlot.reset();
        mCamera.reset();
    }
    mUdisk.reset();  // stops quietly if still running
    // The LEDs are stopped last, after everything that could set their state is gone.
    mLeds.stop();
}
