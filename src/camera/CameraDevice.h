// Owner of the camera: SDK context, device, one sensor per stream kind, and the camera flags.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/LedSink.h"
#include "common/SdkErrorReport.h"
#include "common/UpgradeStatusSink.h"
#include "protocol/StreamKinds.h"
#include "sensor/AbstractSensor.h"
#include "zv/ZvSdk.hpp"

class CameraDevice {
public:
    // A camera event recorded by the SDK callbacks and not yet handled.
    enum class PendingEvent { None, Reconnect, Disconnect };
    struct LinkStates {
        int32_t previous;
        int32_t current;
    };

    // The instance the app owns.
    static CameraDevice& getInstance();

    // leds shows the boot-recovery states; upgradeStatus is reset on every camera connection.
    CameraDevice(LedSink& leds, UpgradeStatusSink& upgradeStatus);
    // Unregisters the device-change callback before anything else goes.
    ~CameraDevice();
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    // Opens the camera (recovering one in boot mode) and registers the device-change callback.
    // SDK errors propagate. Returns true.
    bool init();
    // (Re)creates the sensor objects from the device's sensor list. SDK errors propagate.
    bool initSensor();
    // Releases sensors and device, re-takes the camera, switches its depth work mode ("default":
    // re-apply the current one) and recreates the sensors. SDK errors propagate. Returns true.
    bool switchWorkMode(const char* name);
    // Flashes the camera with a firmware file; true when the SDK upgrade returned normally.
    bool zvDeviceUpgrade(const char* path);
    // Flashes a camera that enumerates in boot mode from the recovery image of its product id.
    void UpgradeViVuviFromBootOrError(std::shared_ptr<zv::DeviceInfo> info);
    // Device-change halves, run on the SDK's notification thread.
    void deviceConnectCallback(std::shared_ptr<zv::DeviceList> added);
    void deviceDisconnectCallback(std::shared_ptr<zv::DeviceList> removed);
    // Stops all sensors and drops them and the device; an SDK error of one slot does not keep
    // the others from being released.
    void releaseAll();

    // Copies of the shared pointers; safe against concurrent replacement.
    std::shared_ptr<zv::Device> getDevice();
    std::shared_ptr<AbstractSensor> getSensor(protocol::StreamKind kind);
    std::shared_ptr<AbstractSensor> getDepthSensor();
    std::shared_ptr<AbstractSensor> getColorSensor();
    // 1 IR, 6 left IR, 7 right IR; empty for any other type.
    std::shared_ptr<AbstractSensor> getIrSensor(ZVSensorType type);

    // RLE compression parameters in the order of property 1066.
    void setRleCompressVal(int v0, int v1, int v2, int v3, int v4);
    void getRleCompressVal(int32_t out[5]);

    // The event a reconnect handling should take on; read without the lock (a callback that
    // comes meanwhile waits in handleEvent's lock). A reconnection wins over a disconnection.
    PendingEvent pendingEvent() const;
    // Runs one event's handling under the flag hand-over lock, so SDK callbacks wait for it:
    // updates the link states, prints the begin line, runs work, then clears both flags and
    // sets the ready flag (true after a reconnection, false after a disconnection).
    void handleEvent(PendingEvent event, const std::function<void()>& work);

    // Runs work under the flag hand-over lock without touching flags or link states (a retried
    // rebuild), so SDK callbacks wait for it as for an event's handling.
    void whileHoldingEvents(const std::function<void()>& work);

    bool isCameraReady() const { return mCameraReady.load(); }
    bool upgradeFailed() const { return mUpgradeFailed.load(); }
    void setUpgradeFailed(bool failed) { mUpgradeFailed.store(failed); }
    // 1 connected, 0 disconnected, 255 not yet known.
    LinkStates linkStates() const;
    void setLinkStates(int32_t previous, int32_t current);
    // The last depth work-mode name asked for.
    std::string modeNameRecord();

private:
    void releaseSensorsAndDevice();
    void stopSlot(protocol::StreamKind kind, const char* line);
    void printDeviceCount();
    void onDevicesChanged(std::shared_ptr<zv::DeviceList> removed, std::shared_ptr<zv::DeviceList> added);
    void probeAfterBootRecovery();
    void applyWorkMode(const char* name);
    void storeModeName(const char* name);
    void updateLinkStates(int32_t s);
    std::shared_ptr<zv::Context> context();
    void setDevice(std::shared_ptr<zv::Device> device);
    std::shared_ptr<AbstractSensor> takeSlot(protocol::StreamKind kind);
    void setSlot(protocol::StreamKind kind, std::shared_ptr<AbstractSensor> sensor);

    // Constant after construction.
    LedSink& mLeds;
    UpgradeStatusSink& mUpgradeStatus;

    // Atomics, read anywhere without a lock.
    // Set by the connect callback, cleared by the reconnect handling.
    std::atomic<bool> ReConnectFlag{false};
    // Set by the disconnect callback, cleared by the reconnect handling and a boot-mode connect.
    std::atomic<bool> DisConnectFlag{false};
    // A camera firmware upgrade did not complete; cleared by the next camera connection.
    std::atomic<bool> mUpgradeFailed{false};
    // A camera is attached and usable.
    std::atomic<bool> mCameraReady{false};
    std::atomic<int32_t> mPrevLinkState{255};
    std::atomic<int32_t> mLinkState{255};

    // Lock order: mMutex before mSlotMutex.
    // mMutex: the flag hand-over between the SDK callbacks and one event's whole handling
    // (handleEvent); the connect callback holds it through a boot-mode recovery.
    std::mutex mMutex;

    // mSlotMutex guards the fields below. Held only to copy or replace them, never across an
    // SDK call. The destructor drops the sensors (color first, depth last); declaration order
    // then gives the device before the context.
    mutable std::mutex mSlotMutex;
    char ModeName_record[50] = "default";
    std::shared_ptr<zv::Context> mContext;
    std::shared_ptr<zv::Device> mDevice;
    // One sensor per stream kind, indexed by kind.
    std::array<std::shared_ptr<AbstractSensor>, protocol::kStreamKindCount> mSensors;
    int32_t mRleCompressVal[5] = {40, 60, 4, 6, 9};
};
