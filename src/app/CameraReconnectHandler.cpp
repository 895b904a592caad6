// Camera reconnect handling: raw-transfer wait, server tear-down and rebuild.
#include "app/CameraReconnectHandler.h"

#include <cstdio>
#include <iostream>

#include "common/SdkErrorReport.h"

namespace {
constexpr auto kRawTransferPoll = std::chrono::milliseconds(100);
constexpr auto kPauseAfterDisconnect = std::chrono::seconds(6);
}  // namespace

CameraReconnectHandler::CameraReconnectHandler(CameraDevice& camera, StreamServerLifecycle& streams, Hooks hooks)
    : mCamera(camera), mStreams(streams), mHooks(std::move(hooks)) {}

int CameraReconnectHandler::zvc_camera_reconnect_handle(ZVC_EVENET_DISCOVER_CALLBACK_S_*) {
    switch (mCamera.pendingEvent()) {
        case CameraDevice::PendingEvent::Reconnect: handleReconnect(); break;
        case CameraDevice::PendingEvent::Disconnect: handleDisconnect(); break;
        case CameraDevice::PendingEvent::None: break;
    }
    fflush(stdout);
    return 0;
}

void CameraReconnectHandler::rawTransferWait() {
    while (mHooks.rawTransferActive()) {
        std::cout << "RawDataTrans" << std::endl;
        mHooks.sleep(kRawTransferPoll);
    }
    mHooks.pauseDiscovery();
}

void CameraReconnectHandler::handleReconnect() {
    mCamera.handleEvent(CameraDevice::PendingEvent::Reconnect, [this] {
        rawTransferWait();
        try {
            mCamera.switchWorkMode("default");
        } catch (const zv::Error& e) {
            printSdkErrorLine(2270, e);
        }
        try {
            mStreams.Exit(1);
            mStreams.restart();
        } catch (const zv::Error& e) {
            printSdkErrorLine(2273, e);
        }
    });
    // Outside the camera's event lock: the hook looks the new device up.
    if (mHooks.cameraReplaced) {
        mHooks.cameraReplaced();
    }
}

void CameraReconnectHandler::handleDisconnect() {
    mCamera.handleEvent(CameraDevice::PendingEvent::Disconnect, [this] {
        mStreams.Exit(1);
        rawTransferWait();
    });
    mHooks.sleep(kPauseAfterDisconnect);
}
