// Identity answers for the discovery library: serial number, firmware version, device kind.
#include "app/DiscoveryResponder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "camera/CameraDevice.h"
#include "common/InstanceSlot.h"
#include "board/ZVWifiDeviceParam.h"
#include "common/Log.h"

namespace {

constexpr int kCommandQuery = 5;
constexpr int kSerialNumber = 300;
constexpr int kFirmwareVersion = 301;
constexpr int kDeviceKind = 302;
constexpr int kMaxSerialChars = 16;
const char kDeviceKindText[] = "Vaza Redovo";

char gFirmwareVersion[kBoardFirmwareVersionSize] = "V0.0.1";
// Serialises the one fill of an empty version string against the discovery threads' reads.
std::mutex gFirmwareVersionMutex;

// The camera's serial number, or empty when there is no ready camera or it cannot be read.
std::string cameraSerialNumber() {
    // The callbacks carry no context: the camera is the process's one, while it exists.
    if (!InstanceSlot<CameraDevice>::published()) {
        return {};
    }
    CameraDevice& camera = CameraDevice::getInstance();
    auto device = camera.getDevice();
    if (!device || !camera.isCameraReady()) {
        return {};
    }
    try {
        return device->getDeviceInfo()->serialNumber();
    } catch (const zv::Error& e) {
        reportSdkError(e);
        return {};
    }
}

void answerSerialNumber(ZVC_NETDISCOVER_QUERY_S* query) {
    const std::string serial = cameraSerialNumber();
    if (!serial.empty()) {
        const size_t n = std::min({serial.size(), static_cast<size_t>(std::max(query->length, 0)),
                                   static_cast<size_t>(kMaxSerialChars)});
        memcpy(query->buffer, serial.data(), n);
        query->buffer[n] = '\0';
    } else {
        strcpy(query->buffer, "0");
    }
    query->length = static_cast<int>(strlen(query->buffer));
    Log::outf("get serial number: %s\n", query->buffer);
}

void answerFirmwareVersion(ZVC_NETDISCOVER_QUERY_S* query) {
    std::lock_guard<std::mutex> lock(gFirmwareVersionMutex);
    if (gFirmwareVersion[0] == '\0') {
        getFirmwareVersion(gFirmwareVersion, sizeof(gFirmwareVersion));
        gFirmwareVersion[sizeof(gFirmwareVersion) - 1] = '\0';
        Log::outf("[%d] get Firmware Version: %s\n", 2185, gFirmwareVersion);
    }
    const size_t length = strlen(gFirmwareVersion);
    memcpy(query->buffer, gFirmwareVersion, length + 1);
    query->length = static_cast<int>(length);
}

}  // namespace

char* boardFirmwareVersion() { return gFirmwareVersion; }

int discoveryEventCallback(void* /*context*/, ZVC_NETDISCOVER_QUERY_S* /*query*/) { return 0; }

int discoveryCommandCallback(void* /*context*/, ZVC_NETDISCOVER_QUERY_S* query) {
    if (query == nullptr || query->type != kCommandQuery || query->buffer == nullptr) {
        return 0;
    }
    switch (query->command) {
        case kSerialNumber: answerSerialNumber(query); break;
        case kFirmwareVersion: answerFirmwareVersion(query); break;
        case kDeviceKind:
            memcpy(query->buffer, kDeviceKindText, sizeof(kDeviceKindText));
            query->length = static_cast<int>(sizeof(kDeviceKindText) - 1);
            break;
        default: Log::line("unsupport cmd"); break;
    }
    return 0;
}

ZVC_EVENET_DISCOVER_CALLBACK_S_* discoveryCallbacks() {
    static ZVC_EVENET_DISCOVER_CALLBACK_S_ record = {nullptr, discoveryEventCallback, discoveryCommandCallback};
    return &record;
}
