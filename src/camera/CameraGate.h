// The camera manager as seen from threads nobody here owns (the RTSP library's media and
// streaming threads): a stream can still be set up on one of them while the process stops, so
// whoever hands such a thread a way to the camera closes this gate before the manager goes away.
#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "camera/CameraDevice.h"

class CameraGate {
public:
    explicit CameraGate(CameraDevice& camera) : mCamera(&camera) {}
    CameraGate(const CameraGate&) = delete;
    CameraGate& operator=(const CameraGate&) = delete;

    // fn(camera) while the gate is open, else a default-made result. The lock is held while fn
    // runs, so close() waits for a call in progress; the manager's getters do not block.
    template <typename Fn>
    auto with(Fn&& fn) -> std::invoke_result_t<Fn, CameraDevice&> {
        using Result = std::invoke_result_t<Fn, CameraDevice&>;
        std::lock_guard<std::mutex> lock(mMutex);
        if (mCamera == nullptr) {
            return Result();
        }
        return std::forward<Fn>(fn)(*mCamera);
    }

    // From here on every call gets the default result.
    void close() {
        std::lock_guard<std::mutex> lock(mMutex);
        mCamera = nullptr;
    }

private:
    std::mutex mMutex;      // guards mCamera
    CameraDevice* mCamera;  // null once closed
};
