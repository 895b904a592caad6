// Camera device manager: opening, boot-mode recovery, work-mode switch and hot-plug flags.
#include "camera/CameraDevice.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "common/InstanceSlot.h"
#include "common/Log.h"
#include "sensor/SensorFactory.h"

namespace {

// probeAfterBootRecovery makes this many tries, sleeping one second after each failed try.
constexpr int kBootProbeCount = 3;
// The upgrade image paths are relative to the process's working directory.
const char* const kKestroImage = "./firmware/VI-Vuvi_Kestro_App_V1.3.3.bin";
const char* const kVondelImage = "./firmware/VI-Vuvi_Vondel_App_V1.1.8.bin";

// The log lines of a kind's sensor slot, in the order the slots are stopped.
struct SlotTexts {
    protocol::StreamKind kind;
    const char* initLine;
    int initLineNumber;
    const char* stopLine;
};
constexpr std::array<SlotTexts, protocol::kStreamKindCount> kSlotTexts{{
    {protocol::StreamKind::Depth, "[%d] init mDepthSensor!\n", 542, "===stopStream mDepthSensor"},
    {protocol::StreamKind::Ir, "[%d] init mIrSensor!\n", 532, "===stopStream mIrSensor"},
    {protocol::StreamKind::LeftIr, "[%d] init mLeftIrSensor!\n", 547, "===stopStream mLeftIrSensor"},
    {protocol::StreamKind::RightIr, "[%d] init mRightIrSensor!\n", 552, "===stopStream mRightIrSensor"},
    {protocol::StreamKind::Color, "[%d] init mColorSensor!\n", 537, "===stopStream mColorSensor"},
}};

// Evaluated at compile time: a stream kind added to protocol::kStreamKinds without a row in
// kSlotTexts stops the build. That keeps slotTexts' fallback unreachable.
constexpr bool everyKindHasTexts() {
    for (const protocol::StreamKindRow& row : protocol::kStreamKinds) {
        bool found = false;
        for (const SlotTexts& texts : kSlotTexts) found = found || texts.kind == row.kind;
        if (!found) return false;
    }
    return true;
}
static_assert(everyKindHasTexts(), "every stream kind has its slot's log lines");

const SlotTexts& slotTexts(protocol::StreamKind kind) {
    for (const SlotTexts& texts : kSlotTexts) {
        if (texts.kind == kind) return texts;
    }
    return kSlotTexts.front();  // not reached: every kind has its texts
}

// Matches any name that begins with "BootDevice"; a null name is not a boot device.
bool isBootDevice(const char* name) { return name != nullptr && strncmp(name, "BootDevice", 10) == 0; }

// The mode record's name field need not be terminated.
std::string modeName(const ZVDepthWorkMode& mode) { return std::string(mode.name, strnlen(mode.name, sizeof(mode.name))); }

// Any other pid yields nullptr, and UpgradeViVuviFromBootOrError then logs and skips the recovery.
const char* recoveryImageFor(int pid) {
    switch (pid) {
        case 3072:
        case 1704: return kKestroImage;
        case 1754: return kVondelImage;
        default: return nullptr;
    }
}

}  // namespace

CameraDevice& CameraDevice::getInstance() { return InstanceSlot<CameraDevice>::get(); }

CameraDevice::CameraDevice(LedSink& leds, UpgradeStatusSink& upgradeStatus)
    : mLeds(leds), mUpgradeStatus(upgradeStatus), mContext(std::make_shared<zv::Context>("")) {}

// The slots are reset without taking mSlotMutex.
CameraDevice::~CameraDevice() {
    // The SDK must not call back into a manager that is going away.
    try {
        context()->setDeviceChangedCallback(nullptr);
    } catch (const zv::Error& e) {
        reportSdkError(e);
    }
    for (auto it = kSlotTexts.rbegin(); it != kSlotTexts.rend(); ++it) {
        mSensors[protocol::indexOf(it->kind)].reset();
    }
}

// Returned as a copy under the lock, because init replaces mContext after a boot recovery while
// other threads may be reading it.
std::shared_ptr<zv::Context> CameraDevice::context() {
    std::lock_guard<std::mutex> lock(mSlotMutex);
    return mContext;
}

std::shared_ptr<zv::Device> CameraDevice::getDevice() {
    std::lock_guard<std::mutex> lock(mSlotMutex);
    return mDevice;
}

// After the swap the local holds the old device, so its reference is dropped when the function
// returns, after the unlock.
void CameraDevice::setDevice(std::shared_ptr<zv::Device> device) {
    std::unique_lock<std::mutex> lock(mSlotMutex);
    mDevice.swap(device);
    lock.unlock();
    // The previous device is released here, outside the lock.
}

// Moving out leaves the slot empty, so a later getSensor for this kind returns null.
std::shared_ptr<AbstractSensor> CameraDevice::takeSlot(protocol::StreamKind kind) {
    std::lock_guard<std::mutex> lock(mSlotMutex);
    return std::move(mSensors[protocol::indexOf(kind)]);
}

void CameraDevice::setSlot(protocol::StreamKind kind, std::shared_ptr<AbstractSensor> sensor) {
    std::unique_lock<std::mutex> lock(mSlotMutex);
    mSensors[protocol::indexOf(kind)].swap(sensor);
    lock.unlock();
    // The replaced sensor is destroyed here, outside the lock.
}

std::shared_ptr<AbstractSensor> CameraDevice::getSensor(protocol::StreamKind kind) {
    std::lock_guard<std::mutex> lock(mSlotMutex);
    return mSensors[protocol::indexOf(kind)];
}

std::shared_ptr<AbstractSensor> CameraDevice::getDepthSensor() { return getSensor(protocol::StreamKind::Depth); }

std::shared_ptr<AbstractSensor> CameraDevice::getColorSensor() { return getSensor(protocol::StreamKind::Color); }

// Null for a type with no stream kind or one whose family is not Infrared.
std::shared_ptr<AbstractSensor> CameraDevice::getIrSensor(ZVSensorType type) {
    const std::optional<protocol::StreamKind> kind = protocol::streamKindOfSensor(type);
    const bool infrared = kind && protocol::streamKindRow(*kind).family == protocol::StreamFamily::Infrared;
    return infrared ? getSensor(*kind) : nullptr;
}

// Zero-filled, then cut to one byte less than the array, so the record always ends in NUL. name
// must not be null.
void CameraDevice::storeModeName(const char* name) {
    std::lock_guard<std::mutex> lock(mSlotMutex);
    memset(ModeName_record, 0, sizeof(ModeName_record));
    strncpy(ModeName_record, name, sizeof(ModeName_record) - 1);
}

std::string CameraDevice::modeNameRecord() {
    std::lock_guard<std::mutex> lock(mSlotMutex);
    return ModeName_record;
}

// The count includes every shared_ptr copy held elsewhere, so it shows how many holders remain. It
// is 0 when no device is set.
void CameraDevice::printDeviceCount() {
    long count = 0;
    {
        std::lock_guard<std::mutex> lock(mSlotMutex);
        count = mDevice.use_count();
    }
    Log::outf("==============device count%ld\n", count);
}

// Only an empty device slot is filled, from device 0. mCameraReady is set before a boot recovery
// because zvDeviceUpgrade refuses to run without it. After recovery the context is replaced, and
// the change callback is registered on the new one. init returns true in every case that does not
// throw.
bool CameraDevice::init() {
    auto ctx = context();
    if (ctx->queryDeviceList()->deviceCount() > 0) {
        mCameraReady = true;
        if (!getDevice()) {
            auto device = ctx->queryDeviceList()->getDevice(0);
            setDevice(device);
            auto info = device->getDeviceInfo();
            Log::outf("\033[1;32m[%d]<======device name: %s\033[0m\n", 239, info->name());
            if (!isBootDevice(info->name())) {
                storeModeName(modeName(device->getCurrentDepthWorkMode()).c_str());
                Log::outf("current depth work mode:%s\n", modeNameRecord().c_str());
                initSensor();
            } else {
                UpgradeViVuviFromBootOrError(info);
                {
                    std::lock_guard<std::mutex> lock(mSlotMutex);
                    mContext = std::make_shared<zv::Context>("");
                }
                probeAfterBootRecovery();
            }
        }
    }
    context()->setDeviceChangedCallback(
        [this](std::shared_ptr<zv::DeviceList> removed, std::shared_ptr<zv::DeviceList> added) {
            onDevicesChanged(std::move(removed), std::move(added));
        });
    return true;
}

// Each try clears the device first. A try succeeds only when a non-empty name is read and it is
// not a boot device. A boot device stays set while the loop continues. If all three tries fail, no
// sensors are created and the last device found, if any, stays set.
void CameraDevice::probeAfterBootRecovery() {
    for (int i = 0; i < kBootProbeCount; ++i) {
        auto list = context()->queryDeviceList();
        if (list->deviceCount() > 0) {
            setDevice(nullptr);
            std::string name;
            // The list may still hold the rebooting boot device, which leaves the bus while we ask
            // for its name: that is "not back yet", like an empty list, not a failed start-up.
            try {
                auto device = list->getDevice(0);
                name = device->getDeviceInfo()->name();
                setDevice(device);
            } catch (const zv::Error& e) {
                reportSdkError(e);
            }
            if (!name.empty()) {
                Log::outf("device name: %s\n", name.c_str());
            }
            if (!name.empty() && !isBootDevice(name.c_str())) {
                initSensor();
                Log::line("\033[1;32mget device success\033[0m");
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Log::outf("probe camera[%d]\n", i);
    }
}

// Disconnect is always handled before connect, so a camera that re-enumerates as one removed and
// one added list ends with the connect state.
void CameraDevice::onDevicesChanged(std::shared_ptr<zv::DeviceList> removed, std::shared_ptr<zv::DeviceList> added) {
    Log::outf("[%d]>>>>>>DeviceChanged disconnect, count=%d\n", 293,
              removed ? static_cast<int>(removed->deviceCount()) : 0);
    deviceDisconnectCallback(std::move(removed));
    Log::outf("[%d]######DeviceChanged connect,count=%d\n", 295, added ? static_cast<int>(added->deviceCount()) : 0);
    // An SDK error must not escape the SDK's notification thread.
    try {
        deviceConnectCallback(std::move(added));
    } catch (const zv::Error& e) {
        reportSdkError(e);
    }
}

// DisConnectFlag is set under mMutex, so it waits for any handleEvent or whileHoldingEvents work
// in progress. An empty or null list changes nothing.
void CameraDevice::deviceDisconnectCallback(std::shared_ptr<zv::DeviceList> removed) {
    try {
        if (removed && removed->deviceCount() > 0) {
            mCameraReady = false;
            std::lock_guard<std::mutex> lock(mMutex);
            DisConnectFlag = true;
        }
    } catch (const zv::Error& e) {
        reportSdkError(e);
    }
}

// mCameraReady is set before the lock and before any recovery, because zvDeviceUpgrade requires
// it. The upgrade status is reset to Verify on every connection.
void CameraDevice::deviceConnectCallback(std::shared_ptr<zv::DeviceList> added) {
    if (!added || added->deviceCount() == 0) {
        return;
    }
    mCameraReady = true;
    // Held through a boot-mode recovery too, so the reconnect handling waits for it.
    std::lock_guard<std::mutex> lock(mMutex);
    auto device = added->getDevice(0);
    setDevice(device);
    Log::outf("[deviceConnectCallback] ---- Device connect: %s\n", modeNameRecord().c_str());
    mUpgradeStatus.setUpgradeStatus(UpgradePhase::Verify, 0);
    if (mUpgradeFailed) {
        mUpgradeFailed = false;
    }
    auto info = device->getDeviceInfo();
    Log::outf("\033[1;32m[%d]connect<device name: %s\033[0m\n", 129, info->name());
    // A boot device is recovered in place: the pending disconnect is cancelled and no reconnect is
    // flagged. Only a normal device raises ReConnectFlag for pendingEvent.
    if (isBootDevice(info->name())) {
        UpgradeViVuviFromBootOrError(info);
        DisConnectFlag = false;
        mCameraReady = true;
    } else {
        ReConnectFlag = true;
    }
}

// The LEDs show PairSteady during the attempt and ThirdBlinking afterwards, whatever the outcome.
// The device is rebooted only when zvDeviceUpgrade returns true.
void CameraDevice::UpgradeViVuviFromBootOrError(std::shared_ptr<zv::DeviceInfo> info) {
    Log::outf(">>>>>>>>>>>>>>>enter>>>>>>>>>>>>>>>>>>>[UpgradeViVuviFromBootOrError] Device name: %spid:%dvd:%d\n",
              info->name(), info->pid(), info->vid());
    if (!isBootDevice(info->name())) {
        return;
    }
    const char* path = recoveryImageFor(info->pid());
    if (path == nullptr) {
        Log::outf("[%s] Device boot recovery is not suppored, pid=%x\n", "UpgradeViVuviFromBootOrError", info->pid());
        return;
    }
    Log::outf("[%s]-->upgrade file:%s\n", "UpgradeViVuviFromBootOrError", path);
    mLeds.setLedState(LedState::PairSteady);
    if (zvDeviceUpgrade(path)) {
        Log::outf("[%s]-->Upgrade finish, reboot device\n", "UpgradeViVuviFromBootOrError");
        if (auto device = getDevice()) {
            device->reboot();
        }
    }
    mLeds.setLedState(LedState::ThirdBlinking);
}

// Returns true once deviceUpgrade returns without throwing. It returns false when no device is
// listed, none is held, the camera is not marked ready, or an exception is caught.
bool CameraDevice::zvDeviceUpgrade(const char* path) {
    try {
        if (context()->queryDeviceList()->deviceCount() == 0) {
            Log::line("[zvDeviceUpgrade]Device not found!");
            return false;
        }
        auto device = getDevice();
        if (!device || !mCameraReady) {
            return false;
        }
        printDeviceCount();
        device->deviceUpgrade(path, zv::UpgradeCallback{}, false);
        return true;
    } catch (const zv::Error& e) {
        reportSdkError(e, "Upgrade Firmware zv error. function:");
    } catch (const std::exception& e) {
        if (e.what() != nullptr) {
            Log::outf("Upgrade Firmware Exception. what: %s\n", e.what());
        }
    }
    return false;
}

// Sensor types with no stream kind are skipped. A kind absent from the camera keeps whatever
// sensor its slot held. A null device gives a count of zero and no changes, and the result is
// always true.
bool CameraDevice::initSensor() {
    auto device = getDevice();
    auto list = device ? device->getSensorList() : nullptr;
    const uint32_t count = list ? list->count() : 0;
    Log::outf("[%d] initSensor count = %d\n", 526, static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const ZVSensorType type = list->getSensor(i)->type();
        const std::optional<protocol::StreamKind> kind = protocol::streamKindOfSensor(type);
        if (!kind) {
            continue;
        }
        const SlotTexts& texts = slotTexts(*kind);
        Log::outf(texts.initLine, texts.initLineNumber);
        setSlot(*kind, SensorFactory::getInstance().create(type, device));
    }
    return true;
}

// The two counts show how many holders of the device are left before and after the sensors are
// stopped. The device slot is cleared last.
void CameraDevice::releaseSensorsAndDevice() {
    printDeviceCount();
    for (const SlotTexts& texts : kSlotTexts) {
        stopSlot(texts.kind, texts.stopLine);
    }
    printDeviceCount();
    setDevice(nullptr);
}

void CameraDevice::stopSlot(protocol::StreamKind kind, const char* line) {
    // Taken out of its slot first, so no reader picks up a sensor that is being stopped.
    std::shared_ptr<AbstractSensor> sensor = takeSlot(kind);
    if (!sensor) {
        return;
    }
    Log::line(line);
    // The sensors of a departed camera may refuse to stop; the slot is emptied all the same, so
    // the next connection rebuilds every slot.
    try {
        sensor->stopStream();
    } catch (const zv::Error& e) {
        reportSdkError(e);
    }
}

void CameraDevice::releaseAll() { releaseSensorsAndDevice(); }

// When both flags are set, Reconnect is reported first.
CameraDevice::PendingEvent CameraDevice::pendingEvent() const {
    if (ReConnectFlag.load()) {
        return PendingEvent::Reconnect;
    }
    return DisConnectFlag.load() ? PendingEvent::Disconnect : PendingEvent::None;
}

// New link state s: the state before the first event counts as the opposite of s.
void CameraDevice::updateLinkStates(int32_t s) {
    // Example: the first event with s 1 stores previous 0 and current 1; a later s 0 stores
    // previous 1 and current 0.
    if (mPrevLinkState.load() == 255) {
        mPrevLinkState.store(1 - s);
    } else {
        mPrevLinkState.store(mLinkState.load());
    }
    mLinkState.store(s);
}

// Held under mMutex, so the connect and disconnect callbacks wait before touching the flags. Both
// flags are cleared after work, whichever event was handled, and readiness ends as true only for a
// reconnect.
void CameraDevice::handleEvent(PendingEvent event, const std::function<void()>& work) {
    if (event == PendingEvent::None) {
        return;
    }
    const bool reconnect = event == PendingEvent::Reconnect;
    std::lock_guard<std::mutex> lock(mMutex);
    updateLinkStates(reconnect ? 1 : 0);
    Log::outf("[zvc_camera_reconnect_handle]ReConnectFlag/DisConnectFlag = %d/%d, Begin to handle %s\n",
              ReConnectFlag.load() ? 1 : 0, DisConnectFlag.load() ? 1 : 0, reconnect ? "ReConnect" : "DisConnect");
    work();
    ReConnectFlag.store(false);
    DisConnectFlag.store(false);
    mCameraReady.store(reconnect);
    if (!reconnect) {
        Log::line("******** [zvc_camera_reconnect_handle] Finish handle: Disconnect event! ********");
    }
}

// Runs work under the same mMutex as handleEvent and the connect and disconnect callbacks, so none
// of them interleaves with it.
void CameraDevice::whileHoldingEvents(const std::function<void()>& work) {
    std::lock_guard<std::mutex> lock(mMutex);
    work();
}

CameraDevice::LinkStates CameraDevice::linkStates() const { return {mPrevLinkState.load(), mLinkState.load()}; }

void CameraDevice::setLinkStates(int32_t previous, int32_t current) {
    mPrevLinkState.store(previous);
    mLinkState.store(current);
}

// releaseSensorsAndDevice leaves the device slot empty, so the mode is applied only when a camera
// is listed. With no camera the call still returns true, with no sensors. A zv::Error from
// applyWorkMode is held until the sensors are rebuilt and then rethrown.
bool CameraDevice::switchWorkMode(const char* name) {
    releaseSensorsAndDevice();
    auto list = context()->queryDeviceList();
    if (list->deviceCount() > 0 && !getDevice()) {
        printDeviceCount();
        setDevice(list->getDevice(0));
        // A mode the camera refuses must not leave the box without sensors: they are made anew
        // on whatever mode the camera kept, and the refusal is reported afterwards.
        std::exception_ptr refused;
        try {
            applyWorkMode(name);
        } catch (const zv::Error&) {
            refused = std::current_exception();
        }
        if (!getDevice()) {
            auto again = context()->queryDeviceList();
            if (again->deviceCount() > 0) setDevice(again->getDevice(0));
        }
        initSensor();
        if (refused) {
            std::rethrow_exception(refused);
        }
    }
    Log::outf("[%d] switchWorkMode success!\n", 480);
    return true;
}

// When the property is unsupported or the current mode is "Firmware Default", nothing is switched
// and the stored mode name is left unchanged. The name "default" re-applies the current mode.
void CameraDevice::applyWorkMode(const char* name) {
    auto device = getDevice();
    if (!device->isPropertySupported(ZV_STRUCT_CURRENT_DEPTH_ALG_MODE, ZV_PERMISSION_READ_WRITE)) {
        return;
    }
    const std::string current = modeName(device->getCurrentDepthWorkMode());
    Log::outf("before==========current depth work mode:%s\n", current.c_str());
    if (current == "Firmware Default") {
        Log::line("Enter Firmware Default handle");
        return;
    }
    Log::outf("[%d]switchWorkMode modeName = %s;ModeName_record=%s; curDepthMode.name=%s\n", 449, name,
              modeNameRecord().c_str(), current.c_str());
    storeModeName(name);
    device->switchDepthWorkMode(strcmp(name, "default") == 0 ? current.c_str() : name);
    // The camera re-enumerates its mode; work on a freshly queried device.
    device.reset();
    setDevice(nullptr);
    device = context()->queryDeviceList()->getDevice(0);
    setDevice(device);
    Log::outf("after==========current depth work mode:%s\n", modeName(device->getCurrentDepthWorkMode()).c_str());
}

// The five values are stored under mSlotMutex, and the log line runs after the lock is released.
void CameraDevice::setRleCompressVal(int v0, int v1, int v2, int v3, int v4) {
    {
        std::lock_guard<std::mutex> lock(mSlotMutex);
        const int32_t values[5] = {v0, v1, v2, v3, v4};
        memcpy(mRleCompressVal, values, sizeof(values));
    }
    Log::outf("set rle compress val=%d %d %d %d %d---->!\n", v0, v1, v2, v3, v4);
}

// out must hold five values; they are copied under mSlotMutex and logged outside it.
void CameraDevice::getRleCompressVal(int32_t out[5]) {
    {
        std::lock_guard<std::mutex> lock(mSlotMutex);
        memcpy(out, mRleCompressVal, sizeof(mRleCompressVal));
    }
    Log::outf("get rle compress val=%d %d %d %d %d---->!\n", out[0], out[1], out[2], out[3], out[4]);
}
