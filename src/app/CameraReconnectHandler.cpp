// Camera reconnect handling: raw-transfer wait, server tear-down and rebuild.
#include "app/CameraReconnectHandler.h"

#include <algorithm>

#include "common/Log.h"
#include "common/SdkErrorReport.h"

namespace {
constexpr auto kRawTransferPoll = std::chrono::milliseconds(100);
// Ten minutes: longer than any upload and camera flash takes.
constexpr int kRawTransferMaxPolls = 6000;
constexpr auto kPauseAfterDisconnect = std::chrono::seconds(6);
}  // namespace

CameraReconnectHandler::CameraReconnectHandler(CameraDevice& camera, StreamServerLifecycle& streams, Hooks hooks)
    : mCamera(camera), mStreams(streams), mHooks(std::move(hooks)) {}

int CameraReconnectHandler::zvc_camera_reconnect_handle(ZVC_EVENET_DISCOVER_CALLBACK_S_*) {
    switch (mCamera.pendingEvent()) {
        case CameraDevice::PendingEvent::Reconnect: handleReconnect(); break;
        case CameraDevice::PendingEvent::Disconnect: handleDisconnect(); break;
        case CameraDevice::PendingEvent::None: retryRebuild(); break;
    }
    return 0;
}

void CameraReconnectHandler::rawTransferWait() {
    // Bounded: an upload whose client went away is abandoned by the control server, and even a
    // stuck flag must not hold the supervision loop for good.
    for (int polls = 0; mHooks.rawTransferActive() && polls < kRawTransferMaxPolls && !stopping(); ++polls) {
        Log::line("RawDataTrans");
        mHooks.sleep(kRawTransferPoll);
    }
    mHooks.pauseDiscovery();
}

void CameraReconnectHandler::handleReconnect() {
    bool rebuilt = false;
    mCamera.handleEvent(CameraDevice::PendingEvent::Reconnect, [this, &rebuilt] {
        rawTransferWait();
        rebuilt = rebuild();
    });
    mRetryPending = false;
    mRetryDelay = kFirstRetry;
    if (!rebuilt) {
        scheduleRetry();
    }
    // Outside the camera's event lock: the hook looks the new device up.
    if (mHooks.cameraReplaced) {
        mHooks.cameraReplaced();
    }
}

bool CameraReconnectHandler::rebuild() {
    bool ok = true;
    // One sequence: a control client's work-mode change or restart request waits for it.
    mStreams.runSequence([this, &ok] {
        try {
            mCamera.switchWorkMode("default");
        } catch (const zv::Error& e) {
            printSdkErrorLine(2270, e);
            ok = false;
        }
        try {
            mStreams.Exit(1);
            ok = mStreams.restart() && ok;
        } catch (const zv::Error& e) {
            printSdkErrorLine(2273, e);
            ok = false;
        }
    });
    return ok;
}

// A rebuild that failed (an SDK error while the camera came back) is tried again, with a pause
// that doubles up to kLongestRetry, for as long as the camera stays; a disconnection or the
// next connection takes over.
void CameraReconnectHandler::scheduleRetry() {
    Log::outf("[zvc_camera_reconnect_handle] rebuild failed, next try in %lld ms\n",
              static_cast<long long>(mRetryDelay.count()));
    mRetryPending = true;
    mRetryAt = mHooks.now() + mRetryDelay;
    mRetryDelay = std::min(mRetryDelay * 2, kLongestRetry);
}

void CameraReconnectHandler::retryRebuild() {
    if (!mRetryPending || mHooks.now() < mRetryAt) {
        return;
    }
    if (!mCamera.isCameraReady()) {
        mRetryPending = false;
        return;
    }
    Log::outf("[zvc_camera_reconnect_handle] retry rebuild\n");
    bool rebuilt = false;
    mCamera.whileHoldingEvents([this, &rebuilt] { rebuilt = rebuild(); });
    if (rebuilt) {
        mRetryPending = false;
        mRetryDelay = kFirstRetry;
        if (mHooks.cameraReplaced) {
            mHooks.cameraReplaced();
        }
    } else {
        scheduleRetry();
    }
}

void CameraReconnectHandler::handleDisconnect() {
    mRetryPending = false;
    mRetryDelay = kFirstRetry;
    mCamera.handleEvent(CameraDevice::PendingEvent::Disconnect, [this] {
        mStreams.Exit(1);
        rawTransferWait();
    });
    if (!stopping()) {
        mHooks.sleep(kPauseAfterDisconnect);
    }
}
