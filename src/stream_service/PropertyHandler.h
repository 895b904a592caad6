// The camera property handler behind the control channel: serves the box's own properties (stream
// restart, work mode, LEDs, power, key flag, RLE values, frame test, capability tables, device
// parameter record) and passes every other property to the camera SDK by its data type.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/LedSink.h"
#include "common/PropertyHandlerFn.h"
#include "stream_service/StreamServerLifecycle.h"
#include "zv/ZvSdk.hpp"

class CameraDevice;

class PropertyHandler {
public:
    // Board and neighbour operations; empty hooks do nothing.
    struct Hooks {
        // The LED state operation that holds the display while the state is non-zero.
        std::function<void(LedState state)> setLedStateLocked;
        std::function<void()> powerOff;
        // The key flag set by SIGUSR1; the handler keeps its own when none is given.
        std::atomic<int32_t>* keyStatus = nullptr;
        // IMU delivery of the high-frequency server around a work-mode switch.
        std::function<void()> stopImu;
        std::function<void()> startImu;
        // 0 when no stream slot is claimed by an RTSP client; the stream server gives its access
        // policy's. Without it nothing counts as claimed.
        std::function<int()> checkIdle;
    };

    PropertyHandler(CameraDevice& camera, StreamServerLifecycle& streams);
    PropertyHandler(const PropertyHandler&) = delete;
    PropertyHandler& operator=(const PropertyHandler&) = delete;

    // Set before the control server starts.
    void setHooks(Hooks hooks);

    // The entry the control channel calls, from any of its client threads. Never throws: an
    // error that escapes is logged as "get or set property failed." and clears ok.
    void handleNormalFunc(ZVPropertyID id, ZVPropertyDataType type, bool set, void* data, uint32_t* length,
                          uint32_t capacity, bool& ok);
    // The dispatch by direction, data type and id, for a ready camera. SDK errors of calls that
    // are not guarded propagate.
    void handleNormalFuncSub(ZVPropertyID id, ZVPropertyDataType type, bool set, void* data, uint32_t* length,
                             uint32_t capacity, bool& ok);

private:
    struct Request {
        ZVPropertyID id;
        uint8_t* data;
        uint32_t* length;
        uint32_t capacity;
        bool& ok;
    };

    void restartStreams();
    void identityFallback(const Request& r, bool set, ZVPropertyDataType type);
    void setBool(zv::Device& device, const Request& r);
    void setInt(zv::Device& device, const Request& r);
    void setStruct(zv::Device& device, const Request& r);
    void getBool(zv::Device& device, const Request& r);
    void getInt(zv::Device& device, const Request& r);
    void getStruct(zv::Device& device, const Request& r);
    void getRaw(zv::Device& device, const Request& r);
    void switchWorkMode(const Request& r);
    void controlLed(const Request& r);
    void setDeviceParams(const Request& r);
    int32_t frameTest(zv::Device& device);
    // Copies n bytes to the request's buffer when they fit; clears ok otherwise.
    bool write(const Request& r, const void* bytes, uint32_t n);
    std::atomic<int32_t>& keyStatus();

    // Constant after construction.
    CameraDevice& mCamera;
    StreamServerLifecycle& mStreams;
    // Set by setHooks before the control server calls in; read-only afterwards.
    Hooks mHooks;
    std::atomic<int32_t> mOwnKeyStatus{0};
};
