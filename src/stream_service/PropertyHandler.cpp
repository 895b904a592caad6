// The camera property handler behind the control channel.
#include "stream_service/PropertyHandler.h"

#include <cctype>
#include <cstring>
#include <utility>
#include <exception>

#include "board_io/ShellRunner.h"
#include "camera/CameraDevice.h"
#include "common/Log.h"
#include "common/SdkErrorReport.h"
#include "protocol/PropertyCatalogue.h"
#include "stream_service/DeviceParamCheck.h"
#include "stream_service/StreamCapabilityTables.h"
#include "board/ZVWifiDeviceParam.h"

namespace {

using namespace protocol;

// Size of the identity record returned while the camera is not ready; writeIdentity fills offsets
// 0, 80, 96 and 100 inside it and every other byte stays zero.
constexpr uint32_t kIdentitySize = 164;
// Five int32 RLE values, 5 × 4 = 20 bytes, read and written at offsets 0, 4, 8, 12 and 16.
constexpr uint32_t kRleValuesSize = 20;
constexpr uint32_t kWorkModeRecordEnd = 54;  // 2 skipped bytes, 16, the 32-byte name, option code
// The name starts after the 2 skipped bytes and the 16 that follow: 2 + 16 = 18.
constexpr uint32_t kWorkModeNameOffset = 18;
constexpr uint32_t kWorkModeNameSize = 32;
// The option code follows the name: 18 + 32 = 50, and its four bytes end the record at 54.
constexpr uint32_t kWorkModeOptionOffset = 50;

// Runs one SDK call in its own error scope: an error is logged and the request goes on. False
// when the call failed.
template <typename Call>
bool guardedOk(int line, Call&& call) {
    // Only zv::Error is caught here; any other exception leaves this function and reaches the
    // caller.
    try {
        call();
        return true;
    } catch (const zv::Error& e) {
        // The line argument is only a label for the log entry.
        printSdkErrorLine(line, e);
        return false;
    }
}
// Same as guardedOk, for callers that do not need the outcome; the request's ok flag is not
// touched, so a failed call still leaves ok true.
template <typename Call>
void guarded(int line, Call&& call) {
    guardedOk(line, std::forward<Call>(call));
}

// Plain cast of a catalogue id to the SDK enum, with no range check.
constexpr ZVPropertyID sdkId(uint32_t id) { return static_cast<ZVPropertyID>(id); }

// memcpy reads the int32 in host byte order from a possibly unaligned buffer; the caller must make
// sure four bytes are there.
int32_t int32At(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// The structured-record calls of the SDK in one place, so that their signatures stay local.
void getStructured(zv::Device& device, ZVPropertyID id, uint8_t* data, uint32_t& length) {
    device.getStructuredData(id, data, length);
}

// The SDK's range record through a value of its own: a call that throws may already have used
// its return slot, so the record written to the client is assigned only after a normal return.
template <typename Range>
Range rangeOf(Range returned) {
    return returned;
}

// The buffer must hold kIdentitySize bytes. Each string copy includes its terminator, e.g. 7 bytes
// for the six-character version text. The int32 1 at offset 96 is in host byte order.
void writeIdentity(uint8_t* record) {
    std::memset(record, 0, kIdentitySize);
    std::memcpy(record, "V0.0.1", 7);
    std::memcpy(record + 80, "0", 2);
    const int32_t one = 1;
    std::memcpy(record + 96, &one, sizeof(one));
    std::memcpy(record + 100, "Vaza Redovo", 12);
}

}  // namespace

// Only references are kept, so the camera and the stream lifecycle must outlive the handler.
PropertyHandler::PropertyHandler(CameraDevice& camera, StreamServerLifecycle& streams)
    : mCamera(camera), mStreams(streams) {}

void PropertyHandler::setHooks(Hooks hooks) { mHooks = std::move(hooks); }

// The hook's flag, when given, is shared with the SIGUSR1 side, so a key press set there is seen
// here; otherwise reads and writes go to the handler's own atomic.
std::atomic<int32_t>& PropertyHandler::keyStatus() {
    return mHooks.keyStatus != nullptr ? *mHooks.keyStatus : mOwnKeyStatus;
}

// A null buffer counts as not fitting. ok is cleared through the reference in Request, which fails
// the caller's whole request. *length is not changed here; callers that report a size set it
// themselves.
bool PropertyHandler::write(const Request& r, const void* bytes, uint32_t n) {
    if (r.data == nullptr || n > r.capacity) {
        r.ok = false;
        return false;
    }
    std::memcpy(r.data, bytes, n);
    return true;
}

// Exit and restart run as one sequence so that a reconnect's own Exit or restart cannot fall
// between them; restart's result is ignored.
void PropertyHandler::restartStreams() {
    mStreams.runSequence([this] {
        mStreams.Exit(1);
        mStreams.restart();
    });
}

void PropertyHandler::handleNormalFunc(ZVPropertyID id, ZVPropertyDataType type, bool set, void* data,
                                       uint32_t* length, uint32_t capacity, bool& ok) {
    // ok starts true, and only a failing step clears it.
    ok = true;
    try {
        // The restart comes before the readiness check, so it runs even when the camera is not
        // ready, and the request then goes on to the normal dispatch for the same id.
        if (id == ZV_PROP_WIFI_RESTART_STREAM_SERVER) {
            Log::outf("[%d] propertyId ZV_PROP_WIFI_RESTART_STREAM_SERVER enter!\n", 108);
            restartStreams();
        }
        // Without a device or a ready camera only the identity query is answered; any other
        // request returns with ok still true and nothing written.
        if (mCamera.getDevice() && mCamera.isCameraReady()) {
            handleNormalFuncSub(id, type, set, data, length, capacity, ok);
        } else {
            identityFallback(Request{id, static_cast<uint8_t*>(data), length, capacity, ok}, set, type);
        }
    } catch (const std::exception&) {
        Log::line("get or set property failed.");
        ok = false;
    }
}

void PropertyHandler::identityFallback(const Request& r, bool set, ZVPropertyDataType type) {
    // Only a get of the identity record as a struct is answered; anything else returns with
    // nothing written and ok unchanged.
    if (set || r.id != ZV_STRUCT_DEVICE_IDENTITY || type != ZV_PROPERTY_TYPE_STRUCT) {
        return;
    }
    uint8_t record[kIdentitySize];
    writeIdentity(record);
    if (write(r, record, kIdentitySize)) {
        // Link states are reset, and the length reported, only after the record fitted into the
        // buffer.
        mCamera.setLinkStates(0, 0);
        *r.length = kIdentitySize;
    }
}

void PropertyHandler::handleNormalFuncSub(ZVPropertyID id, ZVPropertyDataType type, bool set, void* data,
                                          uint32_t* length, uint32_t capacity, bool& ok) {
    // Sets ok itself because it may also be called directly, not only through handleNormalFunc.
    ok = true;
    // The local shared_ptr keeps the device alive for the whole request even if the camera
    // replaces it meanwhile.
    std::shared_ptr<zv::Device> device = mCamera.getDevice();
    // Request holds ok by reference, so every helper that clears r.ok fails the caller's request.
    const Request r{id, static_cast<uint8_t*>(data), length, capacity, ok};
    // Checked before any dispatch; the set and get helpers dereference data and length without
    // testing them again.
    if (!device || data == nullptr || length == nullptr) {
        ok = false;
        return;
    }
    if (set) {
        switch (type) {
            case ZV_PROPERTY_TYPE_BOOL: return setBool(*device, r);
            case ZV_PROPERTY_TYPE_INT: return setInt(*device, r);
            case ZV_PROPERTY_TYPE_FLOAT:
                // The float set is bounded by capacity, not by *length: fewer than sizeof(float)
                // bytes of buffer refuses the request.
                if (capacity < sizeof(float)) {
                    ok = false;
                    return;
                }
                return guarded(152, [&] {
                    float value;
                    // Copying avoids an unaligned float read from the client buffer.
                    std::memcpy(&value, data, sizeof(value));
                    device->setFloatProperty(id, value);
                });
            case ZV_PROPERTY_TYPE_STRUCT: return setStruct(*device, r);
            default: ok = false; return;
        }
    }
    switch (type) {
        case ZV_PROPERTY_TYPE_BOOL: return getBool(*device, r);
        case ZV_PROPERTY_TYPE_INT: return getInt(*device, r);
        case ZV_PROPERTY_TYPE_FLOAT: {
            // Zero-initialised, so a failed SDK query still writes a zeroed range record, and ok
            // stays true because guarded does not touch it.
            ZVFloatPropertyRange range{};
            guarded(166, [&] { range = rangeOf(device->getFloatPropertyRange(id)); });
            // A buffer too small for the range record clears ok inside write; *length is left as
            // it was.
            write(r, &range, sizeof(range));
            return;
        }
        case ZV_PROPERTY_TYPE_STRUCT: return getStruct(*device, r);
        case ZV_PROPERTY_TYPE_RAW_DATA: return getRaw(*device, r);
        default: ok = false; return;
    }
}

void PropertyHandler::setBool(zv::Device& device, const Request& r) {
    // A bool set reads only the first byte, so one byte of capacity is enough.
    if (r.capacity < 1) {
        r.ok = false;
        return;
    }
    const uint8_t value = r.data[0];
    switch (static_cast<uint32_t>(r.id)) {
        // Handled on the box without the SDK: the shell removes the SDK log file and syncs.
        case kPropRemoveSdkLog:
            Log::outf("[%d] propertyId 131 enter!\n", 184);
            board::ShellRunner::run("rm -rf /mnt/mtdblock6/Log/ZarvoSDK.log.txt && sync");
            return;
        // Only value 1 leaves the laser on; any other value, such as 0 or 2, ends with both the
        // laser and the projector switched off.
        case kPropLaserSwitch:
            return guarded(188, [&] {
                device.setBoolProperty(r.id, value != 0);
                if (value != 1) {
                    device.setBoolProperty(r.id, false);
                    device.setBoolProperty(sdkId(kPropProjector), false);
                } else {
                    device.setBoolProperty(r.id, true);
                }
            });
        // The heartbeat set is only logged: nothing goes to the SDK and ok stays true.
        case kPropHeartbeatSwitch: Log::outf("[%d] Intercept set of Heartbeat switch !\n", 197); return;
        case kPropStreamsIdle: Log::outf("[%d] propertyId 145 enter!\n", 198); return;
        // With no powerOff hook nothing happens and the request still succeeds.
        case kPropPowerOff:
            Log::outf("[%d] propertyId 200 enter!\n", 200);
            if (mHooks.powerOff) mHooks.powerOff();
            return;
        // Switching auto exposure to any value other than 1 resets the exposure to its range
        // default; both calls share one guarded scope, so a failing first set skips the reset.
        case kPropAutoExposure:
            return guarded(204, [&] {
                device.setBoolProperty(r.id, value != 0);
                if (value != 1) {
                    const auto exposure = sdkId(kPropExposure);
                    device.setIntProperty(exposure, device.getIntPropertyRange(exposure).def);
                }
            });
        // Any non-zero byte becomes true.
        default: return guarded(211, [&] { device.setBoolProperty(r.id, value != 0); });
    }
}

void PropertyHandler::setInt(zv::Device& device, const Request& r) {
    // An int set needs four bytes of buffer.
    if (r.capacity < 4) {
        r.ok = false;
        return;
    }
    const int32_t value = int32At(r.data);
    switch (static_cast<uint32_t>(r.id)) {
        // The line-scan ids set the IR frame light type of the matching infrared sensor instead of
        // an int property.
        case kPropLineScanLeft:
            Log::line("line scan left set!!! ");
            return guarded(224, [&] { device.setTrevlinIRFrameLightType(ZV_SENSOR_IR_LEFT, value); });
        case kPropLineScanRight:
            Log::line("line scan right set!!! ");
            return guarded(227, [&] { device.setTrevlinIRFrameLightType(ZV_SENSOR_IR_RIGHT, value); });
        default: return guarded(228, [&] { device.setIntProperty(r.id, value); });
    }
}

void PropertyHandler::setStruct(zv::Device& device, const Request& r) {
    // The struct's size is the length the client sent, and it must not exceed the buffer's
    // capacity.
    const uint32_t length = *r.length;
    if (length > r.capacity) {
        r.ok = false;
        return;
    }
    switch (static_cast<uint32_t>(r.id)) {
        // These three handlers check *r.length against their own record sizes.
        case kPropDepthWorkMode: return switchWorkMode(r);
        case kPropLedControl: return controlLed(r);
        case kPropDeviceParams: return setDeviceParams(r);
        case kPropRleCompress:
            // Fewer than 20 bytes is refused before any value is read.
            if (length < kRleValuesSize) {
                r.ok = false;
                return;
            }
            // Not guarded: a camera error here reaches handleNormalFunc's handler.
            mCamera.setRleCompressVal(int32At(r.data), int32At(r.data + 4), int32At(r.data + 8),
                                      int32At(r.data + 12), int32At(r.data + 16));
            return;
        // Any other struct goes to the SDK with the client's length.
        default: return guarded(250, [&] { device.setStructuredData(r.id, r.data, length); });
    }
}

void PropertyHandler::switchWorkMode(const Request& r) {
    // A record cut short would make the name and option code come from past the request.
    if (*r.length < kWorkModeRecordEnd) {
        r.ok = false;
        return;
    }
    // The extra zeroed byte terminates the name even when all 32 bytes are used, so the log and
    // the mode switch never read past it.
    char name[kWorkModeNameSize + 1] = {};
    std::memcpy(name, r.data + kWorkModeNameOffset, kWorkModeNameSize);
    Log::outf("[%d] propertyId 1043 enter!\n", 262);
    Log::outf("[%d] pZVDepthAlgMode->name = %s\n", 263, name);
    Log::outf("[%d] pZVDepthAlgMode->optionCode = %d\n", 264, int32At(r.data + kWorkModeOptionOffset));
    bool switched = false;
    // Order inside the sequence: IMU delivery stops, the servers stop, the mode switches, IMU
    // delivery resumes, the servers are rebuilt.
    mStreams.runSequence([&] {
        if (mHooks.stopImu) mHooks.stopImu();
        mStreams.Exit(1);
        // The camera manager makes fresh sensors whether or not the camera took the mode, so the
        // servers come back either way.
        switched = guardedOk(271, [&] { mCamera.switchWorkMode(name); });
        if (mHooks.startImu) mHooks.startImu();
        // restart's result and any error of it are dropped; an error is only logged by guarded.
        guarded(273, [&] { mStreams.restart(); });
    });
    // A refused mode clears ok only after the servers have already been rebuilt.
    if (!switched) {
        Log::outf("[%d] depth work mode %s not taken; the streams run on in the camera's current mode\n", 276,
                  name);
        r.ok = false;
    }
}

void PropertyHandler::controlLed(const Request& r) {
    Log::outf("[%d] propertyId 1044 enter!\n", 283);
    // The app's answer to a key press: the flag clears even when the LED record cannot be read.
    keyStatus().store(0);
    if (*r.length < 2) {
        r.ok = false;
        return;
    }
    // LED number and state are the record's first two bytes.
    const int ledNum = r.data[0];
    const int ledStatus = r.data[1];
    Log::outf("[%d] pLEDCtrl->ledNum = %d, pLEDCtrl->ledStatus = %d\n", 292, ledNum, ledStatus);
    // Only LEDs 1 to 3 act, and only when the hook is set; other numbers are logged and ignored
    // with ok still true.
    if (ledNum >= 1 && ledNum <= 3 && mHooks.setLedStateLocked) {
        // LED n switched on is state n (FirstSteady to ThirdSteady).
        mHooks.setLedStateLocked(ledStatus != 0 ? static_cast<LedState>(ledNum) : LedState::AllOff);
    }
}

void PropertyHandler::setDeviceParams(const Request& r) {
    // A short record or a MAC that is not a usable unicast address would be written into the
    // Wi-Fi parameter image as it is: refuse it and write nothing.
    if (*r.length < kWifiDeviceParamRecordSize || !DeviceParamCheck::acceptable(r.data, *r.length)) {
        Log::outf("[%d] propertyId 1054 set refused: short record or bad mac\n", 303);
        r.ok = false;
        return;
    }
    setWifiDeviceParamRecord(r.data);
}

void PropertyHandler::getBool(zv::Device& device, const Request& r) {
    // Zero-initialised, so a failed SDK query answers with zeros.
    ZVBoolPropertyRange range{};
    switch (static_cast<uint32_t>(r.id)) {
        // The heartbeat always reads as on, without asking the SDK.
        case kPropHeartbeatSwitch: range.cur = 1; break;
        case kPropStreamsIdle: {
            Log::outf("[%d] propertyId 145 enter!\n", 315);
            const int idle = mHooks.checkIdle ? mHooks.checkIdle() : 0;
            // Inverted: checkIdle 0 (nothing claimed) gives cur 1, any other value 0; with no hook
            // idle is 0, so cur is 1.
            range.cur = idle == 0 ? 1 : 0;
            break;
        }
        case kPropKeyFlag: {
            Log::outf("[%d] propertyId 146 enter!\n", 321);
            const int32_t key = keyStatus().load();
            // Any non-zero flag reads as 1. Reading leaves the flag set; controlLed is what clears
            // it.
            range.cur = key != 0 ? 1 : 0;
            Log::outf("=============>> propertyId = 146, key_status = %d <<=============\n", key);
            break;
        }
        case kPropFrameTest: {
            // The frame test writes a bare int32 instead of a range record; its camera errors
            // propagate.
            const int32_t result = frameTest(device);
            write(r, &result, sizeof(result));
            return;
        }
        default: guarded(332, [&] { range = rangeOf(device.getBoolPropertyRange(r.id)); }); break;
    }
    write(r, &range, sizeof(range));
}

void PropertyHandler::getInt(zv::Device& device, const Request& r) {
    switch (static_cast<uint32_t>(r.id)) {
        case kPropProduct: {
            Log::outf("[%d] cmd 111 enter!\n", 340);
            // A fixed product code written without asking the SDK.
            const int32_t product = 3073;
            write(r, &product, sizeof(product));
            return;
        }
        case kPropLineScanLeft:
        case kPropLineScanRight: {
            const bool left = r.id == sdkId(kPropLineScanLeft);
            Log::line(left ? "line scan left get!!! " : "line scan right get!!! ");
            // -1 remains, and is sent, when the SDK call fails.
            int32_t lightType = -1;
            guarded(350, [&] {
                lightType = device.getTrevlinIRFrameLightType(left ? ZV_SENSOR_IR_LEFT : ZV_SENSOR_IR_RIGHT);
            });
            write(r, &lightType, sizeof(lightType));
            Log::outf(left ? "left lightType=%d\n" : "right lightType=%d\n", lightType);
            return;
        }
        default: {
            ZVIntPropertyRange range{};
            guarded(359, [&] { range = rangeOf(device.getIntPropertyRange(r.id)); });
            write(r, &range, sizeof(range));
            return;
        }
    }
}

void PropertyHandler::getStruct(zv::Device& device, const Request& r) {
    switch (static_cast<uint32_t>(r.id)) {
        case kPropDeviceParams: {
            // Capacity is checked against the full record size; getWifiDeviceParamRecord fills
            // data and *r.length.
            if (r.capacity < kWifiDeviceParamRecordSize) {
                r.ok = false;
                return;
            }
            getWifiDeviceParamRecord(r.data, r.length);
            return;
        }
        case kPropRleCompress: {
            // Five values fill the 20 bytes.
            int32_t values[5];
            mCamera.getRleCompressVal(values);
            // The length is reported only when the values fitted.
            if (write(r, values, kRleValuesSize)) {
                *r.length = kRleValuesSize;
            }
            return;
        }
        default:
            guarded(385, [&] {
                // The SDK takes the length in as the buffer's capacity and leaves the record's size.
                uint32_t length = r.capacity;
                getStructured(device, r.id, r.data, length);
                // A size above capacity means the record did not fit: ok is cleared and *r.length
                // keeps the client's value. The return leaves only the lambda.
                if (length > r.capacity) {
                    r.ok = false;
                    return;
                }
                *r.length = length;
            });
            return;
    }
}

void PropertyHandler::getRaw(zv::Device& device, const Request& r) {
    switch (static_cast<uint32_t>(r.id)) {
        // These ids are answered with nothing written and ok true.
        case kPropUpgradeStatus:
        case kPropUpload:
        case kPropDeviceInfo: return;
        case kPropStreamProfiles: return StreamCapabilityTables::profileList(device, r.data, r.length, r.capacity);
        case kPropStreamPorts: return StreamCapabilityTables::portTable(device, r.data, r.length, r.capacity);
        default:
            // False means the data exceeded capacity; the part that fitted has already been
            // copied.
            if (!StreamCapabilityTables::readRawData(device, r.id, r.data, r.length, r.capacity)) {
                r.ok = false;
            }
            return;
    }
}

int32_t PropertyHandler::frameTest(zv::Device& device) {
    Log::outf("[%d] propertyId 147 enter !\n", 415);
    // The result stays 0 when there is no color sensor, no MJPEG profile, no color sensor on the
    // camera side, or no frame.
    int32_t result = 0;
    // A camera error here is not a failed test but a failed request: it reaches the caller.
    std::shared_ptr<zv::Sensor> color = device.getSensor(ZV_SENSOR_COLOR);
    std::shared_ptr<zv::VideoStreamProfile> mjpg;
    if (color) {
        std::shared_ptr<zv::StreamProfileList> profiles = color->getStreamProfileList();
        // The first MJPEG profile found is used, and the loop stops there.
        for (uint32_t i = 0; i < profiles->count() && !mjpg; ++i) {
            std::shared_ptr<zv::StreamProfile> profile = profiles->getProfile(i);
            if (profile->format() == ZV_FMT_MJPEG) {
                mjpg = profile->as<zv::VideoStreamProfile>();
            }
        }
    }
    // The stream is started on the camera's own color sensor with the size and rate of the SDK
    // profile; both are needed for the test.
    std::shared_ptr<AbstractSensor> sensor = mCamera.getColorSensor();
    if (mjpg && sensor) {
        const int width = static_cast<int>(mjpg->width());
        const int height = static_cast<int>(mjpg->height());
        const int fps = static_cast<int>(mjpg->fps());
        Log::outf("[%d] width === %d\n", 434, width);
        Log::outf("[%d] height === %d\n", 435, height);
        Log::outf("[%d] fps === %d\n", 436, fps);
        // A failed start is reported, but a frame is still waited for.
        try {
            sensor->startStream(width, height, fps, ZV_FMT_MJPEG);
        } catch (const zv::Error& e) {
            reportSdkError(e);
        }
        if (sensor->getFrame(1000)) {
            result = 1;
            Log::outf("[%d] getFrame success !\n", 444);
        } else {
            Log::outf("[%d] getFrame failed !\n", 446);
        }
        try {
            // The stream is stopped whether or not a frame arrived.
            sensor->stopStream();
        } catch (const zv::Error& e) {
            reportSdkError(e);
        }
    }
    if (result == 1) {
        // Room for one digit and its terminator.
        char usb[2] = {};
        readCommandOutput("cat /sys/kernel/debug/usb/devices | grep Manufacturer=Mervane -B4 -A7 | grep Ver | cut -b 10",
                          usb, sizeof(usb));
        // The first digit of the USB version: output "2" gives major 2 and turns a passed test
        // into 0; "3" gives 3 and leaves 1.
        const int major = usb[0] - '0';
        Log::outf("===========> The usb type is: usb %d.0 <===========\n", major);
        if (major == 2) {
            result = 0;
        }
    }
    Log::outf("===========> propertyId 147 return value: %d <===========\n", result);
    return result;
}
