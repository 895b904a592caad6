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
        // Sleeps, cut short when the box is stopping.
        std::function<void(std::chrono::milliseconds)> sleep;
        // Runs after the stream servers were rebuilt on a new camera (IMU delivery and the like).
        std::function<void()> cameraReplaced;
        // Monotonic time, for the retry back-off.
        std::function<std::chrono::steady_clock::time_point()> now;
        // True once the box is stopping: no wait of the handling outlasts it. Empty: never.
        std::function<bool()> stopping;
    };

    // First and longest pause before a failed rebuild is tried again.
    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLongestRetry{16000};

    CameraReconnectHandler(CameraDevice& camera, StreamServerLifecycle& streams, Hooks hooks);

    // Handles a pending camera reconnection or disconnection recorded by the camera device
    // manager. Runs on the main thread; blocks while a firmware upload is in progress and for
    // 6 s after a disconnection, unless the box is stopping. The record is accepted and not used.
    // Always 0.
    int zvc_camera_reconnect_handle(ZVC_EVENET_DISCOVER_CALLBACK_S_* callbacks);

    // True while a failed rebuild waits for its next try.
    bool retryPending() const { return mRetryPending; }

private:
    void handleReconnect();
    // Switches the work mode back and rebuilds the stream servers; false when any step failed.
    bool rebuild();
    void retryRebuild();
    void scheduleRetry();
    void handleDisconnect();
    // Waits for a running firmware upload to end, then pauses the box's network service.
    void rawTransferWait();
    bool stopping() const { return mHooks.stopping && mHooks.stopping(); }

    // Constant after construction; used on the main thread only.
    CameraDevice& mCamera;
    StreamServerLifecycle& mStreams;
    Hooks mHooks;

    // Retry of a failed rebuild; main thread only.
    bool mRetryPending = false;
    std::chrono::milliseconds mRetryDelay{kFirstRetry};
    std::chrono::steady_clock::time_point mRetryAt;
};
