// Owner of the camera: SDK context, device, one sensor per stream kind, and the camera flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "camera/SdkErrorReport.h"
#include "camera/ZVContext.h"
#include "sensor/AbstractSensor.h"
#include "zv/ZvSdk.hpp"

class CameraDevice {
public:
    static CameraDevice& getInstance();

    // The process uses getInstance(); tests build their own instances.
    CameraDevice();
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
    // Stops all sensors and drops them and the device.
    void releaseAll();

    // Copies of the shared pointers; safe against concurrent replacement.
    std::shared_ptr<zv::Device> getDevice();
    std::shared_ptr<AbstractSensor> getDepthSensor();
    std::shared_ptr<AbstractSensor> getColorSensor();
    // 1 IR, 6 left IR, 7 right IR; empty for any other type.
    std::shared_ptr<AbstractSensor> getIrSensor(ZVSensorType type);

    // RLE compression parameters in the order of property 1066.
    void setRleCompressVal(int v0, int v1, int v2, int v3, int v4);
    void getRleCompressVal(int32_t out[5]);

    // Set by the connect callback, cleared by the reconnect handling.
    std::atomic<bool> ReConnectFlag{false};
    // Set by the disconnect callback, cleared by the reconnect handling and a boot-mode connect.
    std::atomic<bool> DisConnectFlag{false};
    // A camera firmware upgrade did not complete; cleared by the next camera connection.
    std::atomic<bool> mUpgradeFailed{false};
    // A camera is attached and usable.
    std::atomic<bool> mCameraReady{false};
    // Flag hand-over between the SDK callbacks and the reconnect handling. Lock order: mMutex
    // before the internal slot lock.
    std::mutex mMutex;
    // Last depth work-mode name asked for; written and read under the slot lock here.
    char ModeName_record[50] = "default";
    // Camera link states: 1 connected, 0 disconnected, 255 not yet known.
    std::atomic<int32_t> mPrevLinkState{255};
    std::atomic<int32_t> mLinkState{255};

private:
    void releaseSensorsAndDevice();
    void printDeviceCount();
    void onDevicesChanged(std::shared_ptr<zv::DeviceList> removed, std::shared_ptr<zv::DeviceList> added);
    void probeAfterBootRecovery();
    void applyWorkMode(const char* name);
    void storeModeName(const char* name);
    std::string modeNameRecord();
    std::shared_ptr<zv::Context> context();
    void setDevice(std::shared_ptr<zv::Device> device);
    std::shared_ptr<AbstractSensor> takeSlot(std::shared_ptr<AbstractSensor>& slot);
    void setSlot(std::shared_ptr<AbstractSensor>& slot, std::shared_ptr<AbstractSensor> sensor);

    // Guards mContext, mDevice, the sensor slots, mRleCompressVal and ModeName_record. Held only
    // to copy or replace them, never across an SDK call.
    mutable std::mutex mSlotMutex;
    // Declaration order gives the destruction order: sensors (color first, depth last), the
    // device, then the context.
    std::shared_ptr<zv::Context> mContext;
    std::shared_ptr<zv::Device> mDevice;
    std::shared_ptr<AbstractSensor> mDepthSensor;
    std::shared_ptr<AbstractSensor> mIrSensor;
    std::shared_ptr<AbstractSensor> mLeftIrSensor;
    std::shared_ptr<AbstractSensor> mRightIrSensor;
    std::shared_ptr<AbstractSensor> mColorSensor;
    int32_t mRleCompressVal[5] = {40, 60, 4, 6, 9};
};
