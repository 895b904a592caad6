// The process: owns the long-lived objects, starts them in their fixed order, runs the 10 ms
// supervision loop and stops everything in reverse order after SIGINT.
#pragma once

#include <memory>
#include <optional>

#include "app/CameraReconnectHandler.h"
#include "app/SignalPipe.h"
#include "board/BoardInputs.h"
#include "board/CwBattery.h"
#include "board/GpioOpt.h"
#include "camera/CameraDevice.h"
#include "camera/CameraGate.h"
#include "camera/ZVContext.h"
#include "common/InstanceSlot.h"
#include "control/TcpServer.h"
#include "encoding/ParserRegistry.h"
#include "highfreq/HighfrqServer.h"
#include "rtsp/SensorUsers.h"
#include "rtsp/ZVRTSPClientManager.h"
#include "stream_service/ZVserver.h"
#include "upgrade/CameraUpgradeHooks.h"
#include "upgrade/UdiskService.h"

class CameraServerApp {
public:
    CameraServerApp();
    // Stops whatever still runs, in reverse order of start.
    ~CameraServerApp();
    CameraServerApp(const CameraServerApp&) = delete;
    CameraServerApp& operator=(const CameraServerApp&) = delete;

    // Runs start-up and then supervises until SIGINT, which ends with every thread stopped and
    // returns the exit status (0). SDK errors that escape are the caller's (printed with 2593).
    // A failed signal installation exits the process with status 255.
    int run();

private:
    void startBoardBeforeSignals();
    void installSignalHandlers();
    void startBoardAfterSignals();
    // Opens the camera (errors logged with line 2500) and registers the frame parsers.
    void zarvo_sdk_init();
    void startServices();
    void createHighFrequencyServer();
    void startControlServer();
    CameraUpgradeHooks cameraUpgradeHooks();
    void startDiscovery();
    void supervise();
    void handlePendingSignals();
    void shutDown(int signo);
    void stopServices();

    // Created in start order, destroyed in reverse. Each is published as its class's process
    // instance while it lives.
    GpioOpt mLeds;
    InstanceSlot<GpioOpt> mLedsSlot{mLeds};
    CwBatteryInfo mBatteryInfo;  // the fuel gauge's last readings
    CwBattery mGauge{mBatteryInfo};
    TcpServer mTcpServer;
    InstanceSlot<TcpServer> mTcpServerSlot{mTcpServer};
    ZVContext mZvContext;
    InstanceSlot<ZVContext> mZvContextSlot{mZvContext};
    std::unique_ptr<UdiskService> mUdisk;
    // Shared by every RTSP server and live source, which all go with the stream server before these.
    // The access policy and the parser registry are the process's ones, taken here once.
    std::shared_ptr<ZVRTSPClientManager> mClaims = ZVRTSPClientManager::getInstance();
    SensorUsers mSensorUsers;
    ParserRegistry& mParsers = ParserRegistry::instance();
    // Created when the camera is first opened and the services start.
    std::unique_ptr<CameraDevice> mCamera;
    std::unique_ptr<InstanceSlot<CameraDevice>> mCameraSlot;
    // How the frame parsers reach the camera; closed before the camera goes.
    std::shared_ptr<CameraGate> mParserCameraGate;
    std::unique_ptr<ZVserver> mStreams;
    std::unique_ptr<InstanceSlot<ZVserver>> mStreamsSlot;
    std::unique_ptr<CameraReconnectHandler> mReconnect;
    std::unique_ptr<HighfrqServer> mHighfrqServer;  // port 8900
    std::unique_ptr<InstanceSlot<HighfrqServer>> mHighfrqServerSlot;
    // The key monitors and the battery thread; they feed the high-frequency server's inlet.
    std::unique_ptr<BoardInputs> mBoardInputs;

    SignalPipe mSignals;
    // Set by the SIGINT sequence; ends the supervision loop.
    std::optional<int> mExitStatus;
};
