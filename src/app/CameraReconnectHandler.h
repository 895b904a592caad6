// Camera reconnect handling, run from the supervision loop: rebuilds or stops the stream servers
// after the camera came or went.
#pragma once

#include <chrono>
#include <functional>

#include "ZVNetDiscover.h"
#include "camera/CameraDevice.h"
#include "stream_service/StreamServerLifecycle.h"

class CameraReconnectHandler {
public:
    struct Hooks {
        std::function<bool()> rawTransferActive;  // a firmware upload is in progress
        std::function<void()> pauseDiscovery;     // pauses the box's network service
        std::function<void(std::chrono::milliseconds)> sleep;
        // Runs after the stream servers were rebuilt on a new camera (IMU delivery and the like).
        std::function<void()> cameraReplaced;
    };

    CameraReconnectHandler(CameraDevice& camera, StreamServerLifecycle& streams, Hooks hooks);

    // Handles a pending camera reconnection or disconnection recorded by the camera device
    // manager. Runs on the main thread; blocks while a firmware upload is in progress and for
    // 6 s after a disconnection. The record is accepted and not used. Always 0.
    int zvc_camera_reconnect_handle(ZVC_EVENET_DISCOVER_CALLBACK_S_* callbacks);

private:
    void handleReconnect();
    void handleDisconnect();
    // Waits for a running firmware upload to end, then pauses the box's network service.
    void rawTransferWait();

    // Constant after construction; used on the main thread only.
    CameraDevice& mCamera;
    StreamServerLifecycle& mStreams;
    Hooks mHooks;
};
