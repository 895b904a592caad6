// Camera reconnect handling: link states, raw-transfer wait, server tear-down and rebuild.
#include "camera/CameraReconnect.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>

#include "camera/CameraDevice.h"
#include "camera/SdkErrorReport.h"
#include "control/TcpServer.h"
#include "stream_service/ZVserver.h"

namespace {

// Guards only the hook slot; the hook itself never runs under this lock.
std::mutex gHookMutex;
std::function<void()> gCameraReplacedHook;  // guarded by gHookMutex

// Copies the hook under the lock and calls the copy after releasing it. A hook that calls
// setCameraReplacedHook therefore does not deadlock on the non-recursive mutex, and a concurrent
// setter never waits for a running hook. An unset hook does nothing.
void runCameraReplacedHook() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(gHookMutex);
        hook = gCameraReplacedHook;
    }
    if (hook) {
        hook();
    }
}

// New link state s: the state before the first event counts as the opposite of s.
void updateLinkStates(CameraDevice& camera, int32_t s) {
    // The value 255 means no event has been seen yet. The first event then sets the opposite state
    // as previous: a first reconnection gives 0/1 and a first disconnection gives 1/0. After that,
    // previous takes over the old current value.
    if (camera.mPrevLinkState.load() == 255) {
        camera.mPrevLinkState.store(1 - s);
    } else {
        camera.mPrevLinkState.store(camera.mLinkState.load());
    }
    camera.mLinkState.store(s);
}

// Waits for a running firmware upload to end, then pauses the box's network service.
void rawTransferWait() {
    // Polls every 100 ms and prints a line on each pass. There is no timeout, so this returns only
    // when the upload ends.
    while (TcpServer::getInstance().isRawTransferActive()) {
        std::cout << "RawDataTrans" << std::endl;
        usleep(100 * 1000);
    }
    ZV_NetDiscoverSetPauseStatus(1);
}

// Holds the camera lock for the whole handling, so SDK callbacks wait until it ends. The order is:
// link states, upload wait, sensor rebuild, server rebuild, then the flags.
void handleReconnect(CameraDevice& camera) {
    std::lock_guard<std::mutex> lock(camera.mMutex);
    updateLinkStates(camera, 1);
    printf("[zvc_camera_reconnect_handle]ReConnectFlag/DisConnectFlag = %d/%d, Begin to handle ReConnect\n",
           camera.ReConnectFlag.load() ? 1 : 0, camera.DisConnectFlag.load() ? 1 : 0);
    rawTransferWait();
    // A failed work-mode switch is printed under 2270 and is not fatal. The server is still
    // rebuilt, the flags are still cleared and the camera is still marked ready.
    try {
        camera.switchWorkMode("default");
    } catch (const zv::Error& e) {
        printSdkErrorLine(2270, e);
    }
    try {
        // Tears down the running server before restarting it on the sensors that switchWorkMode
        // has just recreated.
        ZVserver::getInstance().Exit(1);
        ZVserver::getInstance().restart();
    } catch (const zv::Error& e) {
        printSdkErrorLine(2273, e);
    }
    // Callbacks that arrived during handling are blocked on the lock. Their flags are therefore
    // set after this clearing and survive until the next call.
    camera.ReConnectFlag.store(false);
    camera.DisConnectFlag.store(false);
    camera.mCameraReady.store(true);
}

// Unlike a reconnection, the server is stopped before the upload wait.
void handleDisconnect(CameraDevice& camera) {
    {
        std::lock_guard<std::mutex> lock(camera.mMutex);
        updateLinkStates(camera, 0);
        printf("[zvc_camera_reconnect_handle]ReConnectFlag/DisConnectFlag = %d/%d, Begin to handle DisConnect\n",
               camera.ReConnectFlag.load() ? 1 : 0, camera.DisConnectFlag.load() ? 1 : 0);
        ZVserver::getInstance().Exit(1);
        rawTransferWait();
        camera.ReConnectFlag.store(false);
        camera.DisConnectFlag.store(false);
        camera.mCameraReady.store(false);
        std::cout << "******** [zvc_camera_reconnect_handle] Finish handle: Disconnect event! ********" << std::endl;
    }
    // The sleep runs after the lock is released, so SDK callbacks can record a new event during
    // these 6 s.
    sleep(6);
}

}  // namespace

// Replaces any earlier hook; an empty function turns the hook off.
void setCameraReplacedHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gCameraReplacedHook = std::move(hook);
}

// The reconnection is checked first. When both flags are set, handleReconnect clears both, so the
// disconnect branch is skipped unless a callback sets the flag again in between.
int zvc_camera_reconnect_handle(ZVC_EVENET_DISCOVER_CALLBACK_S_*) {
    CameraDevice& camera = CameraDevice::getInstance();
    if (camera.ReConnectFlag.load()) {
        handleReconnect(camera);
        runCameraReplacedHook();  // outside the camera lock: the hook may look the device up
    }
    if (camera.DisConnectFlag.load() && !camera.ReConnectFlag.load()) {
        handleDisconnect(camera);
    }
    // Flushed on every call so the printf lines, which are interleaved with std::cout output,
    // reach the log even when stdout is buffered.
    fflush(stdout);
    return 0;
}
