// Carries out one control request and builds its reply.
#include "control/ControlDispatcher.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "common/Log.h"
#include "control/DeviceInfoDocument.h"
#include "control/PropertyTypeTable.h"
#include "protocol/PropertyCatalogue.h"

namespace control {

namespace {


// Writes v least significant byte first, so 0x12345678 becomes 78 56 34 12, as the little-endian
// wire expects.
void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The inverse of putLe32: the bytes 78 56 34 12 give 0x12345678.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// How many bytes the camera's answer to a passed-through request may have.
uint32_t expectedAnswerSize(uint16_t opcode) {
    // The result is the room offered to the receive call; for example opcode 18 gets 1024 bytes,
    // and any opcode not listed gets 64.
    switch (opcode) {
        case 3:
        case 27:
        case 5: return 512;
        case 18:
        case 30:
        case 25: return 1024;
        default: return 64;
    }
}

// The one place that talks to the SDK's pass-through calls, so that their signatures stay local.
int sendToCamera(zv::Device& device, std::span<const uint8_t> request) {
    return device.sendData(request.data(), static_cast<uint32_t>(request.size()));
}
int receiveFromCamera(zv::Device& device, uint8_t* data, uint32_t& length) { return device.recvData(data, length); }

}  // namespace

ControlDispatcher::ControlDispatcher(Hooks hooks) : mHooks(std::move(hooks)) {}

size_t ControlDispatcher::dispatch(unsigned slot, std::span<uint8_t> request, size_t received, bool rawMode,
                                   std::span<uint8_t> reply) {
    // A count larger than the buffer is clipped, so the parsed view never reaches past request.
    received = std::min(received, request.size());
    // The view covers only the bytes that arrived, while the full buffer stays available to
    // setValue, which may zero one padding byte just past them.
    const ControlRequest parsed(request.first(received));
    ControlReply out(reply);
    // SDK errors and standard exceptions from any handler or hook are caught here, which keeps
    // dispatch from throwing.
    try {
        return dispatchUnguarded(slot, request, parsed, rawMode, out);
    } catch (const zv::Error&) {
        Log::outf("[%d] doCommand catch !\n", 62);
    } catch (const std::exception&) {
        Log::outf("[%d] doCommand catch !\n", 64);
    }
    // The client still gets an answer for a request that failed half-way.
    return out.status(parsed, kStatusFailed);
}

size_t ControlDispatcher::dispatchUnguarded(unsigned slot, std::span<uint8_t> buffer, const ControlRequest& request,
                                            bool rawMode, ControlReply& reply) {
    // The order of these checks matters: the capability id is answered for any opcode before the
    // property table is consulted, while the link state id is answered only for a struct get and
    // otherwise goes on to the checks below.
    if (request.propertyId() == kPropCapabilityCheck) {
        // The range form swaps elements 3 and 4 on the wire; both are 1 here, so the client sees
        // 1, 1, 0, 1, 1.
        const uint32_t slots[5] = {1, 1, 0, 1, 1};
        return reply.range(request, slots);
    }
    if (request.propertyId() == kPropLinkState && request.opcode() == kOpStructGet) {
        return linkStateReply(request, reply);
    }
    if (request.opcode() == kOpHeartbeat) {
        return heartbeat(request, rawMode, reply);
    }
    return doCommand(slot, buffer, request, reply);
}

size_t ControlDispatcher::linkStateReply(const ControlRequest& request, ControlReply& reply) {
    // Without a hook both states read as 0.
    const auto [previous, current] = mHooks.linkStates ? mHooks.linkStates() : std::pair<int32_t, int32_t>{0, 0};
    Log::outf("get wifi connect=%d %d\n", previous, current);
    // Eight bytes, previous then current, each a little-endian 32-bit value; payload gives the
    // header a size of (8 + 2) / 2 = 5 words.
    uint8_t body[8];
    putLe32(body, static_cast<uint32_t>(previous));
    putLe32(body + 4, static_cast<uint32_t>(current));
    return reply.payload(request, body);
}

size_t ControlDispatcher::heartbeat(const ControlRequest& request, bool rawMode, ControlReply& reply) {
    // The slot counts as uploading when it reads upload packets itself or when the hook reports a
    // raw transfer; only otherwise does a heartbeat set the LED, and the reply goes out in both
    // cases.
    const bool uploading = rawMode || (mHooks.rawTransferActive && mHooks.rawTransferActive());
    if (!uploading && mHooks.setLedState) {
        mHooks.setLedState(LedState::SecondSteady);
    }
    return reply.heartbeat(request);
}

size_t ControlDispatcher::doCommand(unsigned slot, std::span<uint8_t> buffer, const ControlRequest& request,
                                    ControlReply& reply) {
    // Stored before the lookup, so the value also covers requests that end in pass-through.
    mLastPacketSize.store(request.sizeWords());
    const std::optional<ZVPropertyDataType> type = PropertyTypeTable::lookup(request.propertyId());
    // Ids missing from the table are forwarded to the camera as they are.
    if (!type) {
        return passThrough(buffer, request, reply);
    }
    switch (*type) {
        case ZV_PROPERTY_TYPE_BOOL: return boolRequest(request, reply);
        case ZV_PROPERTY_TYPE_INT: return intRequest(request, reply);
        case ZV_PROPERTY_TYPE_STRUCT: return structRequest(buffer, request, reply);
        case ZV_PROPERTY_TYPE_RAW_DATA: return rawRequest(slot, request, reply);
        // A type without a reply form here gets no reply at all.
        default: return 0;
    }
}

bool ControlDispatcher::callProperty(uint32_t id, ZVPropertyDataType type, bool set, void* data, uint32_t* length,
                                     uint32_t capacity) {
    // No handler means every property request fails instead of answering with an empty record.
    if (!mHooks.property) {
        return false;
    }
    // The handler reports failure by clearing ok; left untouched it counts as success.
    bool ok = true;
    mHooks.property(static_cast<ZVPropertyID>(id), type, set, data, length, capacity, ok);
    // A length past the buffer cannot be sent; take it as a failure.
    return ok && *length <= capacity;
}

size_t ControlDispatcher::boolRequest(const ControlRequest& request, ControlReply& reply) {
    // The handler fills five single-byte elements, each widened to one 32-bit range slot.
    uint8_t record[5] = {};
    uint32_t length = sizeof(record);
    if (request.opcode() == kOpGet) {
        if (!callProperty(request.propertyId(), ZV_PROPERTY_TYPE_BOOL, false, record, &length, sizeof(record))) {
            return reply.status(request, kStatusFailed);
        }
        const uint32_t elements[5] = {record[0], record[1], record[2], record[3], record[4]};
        return reply.range(request, elements);
    }
    if (request.opcode() == kOpSet) {
        // A set takes only the first value byte, while length still offers all five bytes of the
        // record.
        record[0] = request.u8At(kValueOffset);
        const bool ok = callProperty(request.propertyId(), ZV_PROPERTY_TYPE_BOOL, true, record, &length, sizeof(record));
        return reply.status(request, ok ? kStatusOk : kStatusFailed);
    }
    return 0;
}

size_t ControlDispatcher::intRequest(const ControlRequest& request, ControlReply& reply) {
    // Twenty bytes hold the five range elements as little-endian 32-bit values, read out in order.
    uint8_t record[20] = {};
    if (request.opcode() == kOpGet) {
        uint32_t length = sizeof(record);
        if (!callProperty(request.propertyId(), ZV_PROPERTY_TYPE_INT, false, record, &length, sizeof(record))) {
            return reply.status(request, kStatusFailed);
        }
        uint32_t elements[5];
        for (int i = 0; i < 5; ++i) {
            elements[i] = le32(record + 4 * i);
        }
        return reply.range(request, elements);
    }
    if (request.opcode() == kOpSet) {
        // The value is read from offset 12 as a 32-bit field and passed as exactly four bytes,
        // with capacity 4.
        putLe32(record, request.u32At(kValueOffset));
        uint32_t length = 4;
        const bool ok = callProperty(request.propertyId(), ZV_PROPERTY_TYPE_INT, true, record, &length, 4);
        return reply.status(request, ok ? kStatusOk : kStatusFailed);
    }
    return 0;
}

bool ControlDispatcher::setValue(std::span<uint8_t> buffer, const ControlRequest& request, uint8_t** data,
                                 uint32_t* length) {
    // Rejects a size field below two words as well as one that announces more than one byte beyond
    // what arrived.
    if (!request.valueFits()) {
        return false;
    }
    const auto count = static_cast<size_t>(request.valueLength());
    // The rounding byte may lie past received, but it must still lie inside the buffer to be
    // zeroed.
    if (kValueOffset + count > buffer.size()) {
        return false;
    }
    // The rounding byte of a size given in whole words was not sent: make it zero.
    if (kValueOffset + count > request.received()) {
        // Example: 17 bytes received with a size field of 5 words give 6 value bytes, offsets 12
        // to 17; byte 17 was not sent and is set to 0.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(request.received()),
                  buffer.begin() + static_cast<std::ptrdiff_t>(kValueOffset + count), 0);
    }
    *data = buffer.data() + kValueOffset;
    *length = static_cast<uint32_t>(count);
    // data points into the request buffer itself, so it is valid only while that buffer is left
    // untouched.
    return true;
}

size_t ControlDispatcher::structRequest(std::span<uint8_t> buffer, const ControlRequest& request,
                                        ControlReply& reply) {
    if (request.opcode() == kOpStructGet) {
        // The upgrade status id is served from the record the box keeps, before the generic struct
        // path.
        if (request.propertyId() == kPropUpgradeStatus) {
            return upgradeStatusRequest(request, reply);
        }
        std::array<uint8_t, kStructuredCapacity> record{};
        // The handler sets length; callProperty refuses any length above the buffer, so
        // first(length) stays in range.
        uint32_t length = 0;
        if (!callProperty(request.propertyId(), ZV_PROPERTY_TYPE_STRUCT, false, record.data(), &length,
                          static_cast<uint32_t>(record.size()))) {
            return reply.status(request, kStatusFailed);
        }
        return reply.payload(request, std::span<const uint8_t>(record).first(length));
    }
    if (request.opcode() == kOpStructSet) {
        uint8_t* data = nullptr;
        uint32_t length = 0;
        if (!setValue(buffer, request, &data, &length)) {
            return reply.status(request, kStatusFailed);
        }
        // The value's own length serves as capacity, so the handler cannot report more bytes than
        // the request carried.
        const bool ok = callProperty(request.propertyId(), ZV_PROPERTY_TYPE_STRUCT, true, data, &length, length);
        return reply.status(request, ok ? kStatusOk : kStatusFailed);
    }
    return 0;
}

size_t ControlDispatcher::upgradeStatusRequest(const ControlRequest& request, ControlReply& reply) {
    // The record is prefilled from the hook, or zeroed without one, and the handler may then
    // overwrite it.
    UpgradeStatus record = mHooks.upgradeStatus ? mHooks.upgradeStatus() : UpgradeStatus{};
    uint32_t length = sizeof(record);
    const bool ok = callProperty(kPropUpgradeStatus, ZV_PROPERTY_TYPE_STRUCT, false, &record, &length, sizeof(record));
    // strnlen bounds the message to its array, so the log never reads past it even when the
    // message has no terminator.
    const int messageLength = static_cast<int>(strnlen(record.message, sizeof(record.message)));
    Log::outf("==>get update status, status %d percentage %d message %.*s<==\n", record.status, record.percentage,
              messageLength, record.message);
    if (!ok) {
        return reply.status(request, kStatusFailed);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    // After callProperty, length is at most sizeof(record), so the span stays inside record.
    return reply.payload(request, std::span<const uint8_t>(bytes, length));
}

size_t ControlDispatcher::rawRequest(unsigned slot, const ControlRequest& request, ControlReply& reply) {
    // The property is read once up front for every opcode; each case below decides whether that
    // outcome matters.
    std::array<uint8_t, kRawDataCapacity> data{};
    uint32_t length = 0;
    const uint32_t id = request.propertyId();
    const bool ok =
        callProperty(id, ZV_PROPERTY_TYPE_RAW_DATA, false, data.data(), &length, static_cast<uint32_t>(data.size()));
    switch (request.opcode()) {
        case kOpRawSize:
            // The device information size is fixed, so it is answered even when the handler
            // failed.
            if (id == kPropDeviceInfo) {
                Log::outf("[%d] data_len = %d\n", 237, static_cast<int>(kDeviceInfoSize));
                return reply.value(request, kDeviceInfoSize);
            }
            return ok ? reply.value(request, length) : reply.status(request, kStatusFailed);
        case kOpRawRead:
            if (id == kPropDeviceInfo) {
                return deviceInfo(request, reply);
            }
            return ok ? rawSlice(request, data, reply) : reply.status(request, kStatusFailed);
        case kOpRawStatus:
            // The device information id reports success in any case; other ids report the
            // handler's outcome.
            return reply.status(request, (id == kPropDeviceInfo || ok) ? kStatusOk : kStatusFailed);
        // The three upload opcodes hand the slot, the whole request and the whole reply buffer to
        // the hook, which returns the reply length itself.
        case kOpUploadStart:
        case kOpUploadChunk:
        case kOpUploadEnd:
            // Uploads are not taken while nobody handles them.
            return mHooks.upload ? mHooks.upload(slot, request.bytes(), reply.buffer())
                                 : reply.status(request, kStatusFailed);
        default: return 0;
    }
}

size_t ControlDispatcher::rawSlice(const ControlRequest& request, std::span<const uint8_t> data,
                                   ControlReply& reply) {
    // Offset and count are widened to 64 bits so their sum cannot wrap: offset 0xFFFFFFFF with
    // count 2 would wrap to 1 in 32 bits and pass the check.
    const uint64_t offset = request.u32At(kValueOffset);
    const uint64_t count = request.u32At(kCountOffset);
    // The count is also bounded by the reply, since a raw slice carries its bytes after the reply
    // header.
    if (offset + count > data.size() || count > reply.maxBody()) {
        return reply.status(request, kStatusFailed);
    }
    return reply.rawSlice(request, data.subspan(static_cast<size_t>(offset), static_cast<size_t>(count)));
}

size_t ControlDispatcher::deviceInfo(const ControlRequest& request, ControlReply& reply) {
    // Stays empty unless a device exists, the camera is ready and it returns its information; the
    // document then carries placeholders.
    std::optional<DeviceInfoDocument::CameraInfo> camera;
    std::shared_ptr<zv::Device> device = mHooks.device ? mHooks.device() : nullptr;
    if (device && mHooks.cameraReady && mHooks.cameraReady()) {
        if (std::shared_ptr<zv::DeviceInfo> info = device->getDeviceInfo()) {
            // Reading the camera's information sets both link states to 1.
            if (mHooks.setLinkStates) {
                mHooks.setLinkStates(1, 1);
            }
            camera = DeviceInfoDocument::CameraInfo{info->name(), info->firmwareVersion(), info->serialNumber(),
                                                    info->pid(), info->connectionType()};
        }
    }
    const InterfaceMac::Address mac = mHooks.boxMac ? mHooks.boxMac() : InterfaceMac::Address{};
    const std::string text = DeviceInfoDocument::build(camera, mac);
    Log::outf("%s\n", text.c_str());
    // A cut document would not parse: refuse one that does not fit with its terminator.
    if (text.empty() || text.size() >= kDeviceInfoSize) {
        return reply.status(request, kStatusFailed);
    }
    // Zero-filled, so the text is followed by at least one 0 byte.
    std::array<uint8_t, kDeviceInfoSize> document{};
    std::memcpy(document.data(), text.data(), text.size());
    Log::outf("strlen(device_info_json_str) = %d\n", static_cast<int>(text.size()));
    // The whole fixed-size document is sent, whatever offset and count the request holds.
    return reply.rawSlice(request, document);
}

size_t ControlDispatcher::passThrough(std::span<uint8_t> buffer, const ControlRequest& request,
                                      ControlReply& reply) {
    std::shared_ptr<zv::Device> device = mHooks.device ? mHooks.device() : nullptr;
    // A missing device and a camera that is not ready both end in a failure status without
    // anything being sent.
    if (!device) {
        Log::line("usb camera device is not exist...");
        return reply.status(request, kStatusFailed);
    }
    if (!mHooks.cameraReady || !mHooks.cameraReady()) {
        Log::outf("[%d] sendData failed !\n", 301);
        return reply.status(request, kStatusFailed);
    }
    bool answered = false;
    const size_t length = exchangeWithCamera(*device, request, reply, answered);
    // The work-mode follow-up runs only after the camera answered, and only for the depth work
    // mode id with opcode 28; the && chain skips it otherwise.
    if (answered && request.propertyId() == kPropDepthWorkMode && request.opcode() == kOpWorkModeChanged &&
        !followWorkModeChange(buffer, request, answered, length, reply.written(length))) {
        // The camera answered, but the box could not follow it into the mode.
        return reply.status(request, kStatusFailed);
    }
    // On success the camera's answer goes back as it came.
    return length;
}

size_t ControlDispatcher::exchangeWithCamera(zv::Device& device, const ControlRequest& request,
                                             ControlReply& reply, bool& answered) {
    std::array<uint8_t, kReplyCapacity> answer{};
    // length goes in as the expected size and is passed by reference; its value after the call is
    // what gets checked and copied.
    uint32_t length = expectedAnswerSize(request.opcode());
    int result = 0;
    {
        // The lock spans only the send and the receive, so another client's request cannot slip
        // between them; the reply is built after it is released.
        std::lock_guard<std::mutex> exchange(mCameraExchangeMutex);
        if (sendToCamera(device, request.bytes()) != 0) {
            Log::outf("[%d] sendData failed !\n", 322);
            // The guard releases the lock on this early return as well.
            return reply.status(request, kStatusFailed);
        }
        result = receiveFromCamera(device, answer.data(), length);
    }
    // A length above the local buffer is refused before first(length) is taken.
    if (result != 0 || length > answer.size()) {
        Log::outf("[%d] recvData failed !\n", 328);
        return reply.status(request, kStatusFailed);
    }
    // Set only after a full exchange, so passThrough never follows a mode change the camera did
    // not answer.
    answered = true;
    // verbatim returns 0 when the answer does not fit the client's reply buffer, and the request
    // then gets no reply.
    return reply.verbatim(std::span<const uint8_t>(answer).first(length));
}

bool ControlDispatcher::followWorkModeChange(std::span<uint8_t> buffer, const ControlRequest& request, bool ok,
                                             size_t replyLength, std::span<const uint8_t> replyBytes) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    // The value comes from the request the client sent, not from the camera's answer.
    if (!setValue(buffer, request, &data, &length)) {
        ok = false;
    } else {
        // The handler's result is combined with whether the camera answered; either failing makes
        // the follow-up fail.
        ok = callProperty(kPropDepthWorkMode, ZV_PROPERTY_TYPE_STRUCT, true, data, &length, length) && ok;
    }
    Log::outf("sendsize=%d, %d\n", static_cast<int>(replyLength), ok ? 1 : 0);
    // The dump is one message, so that it stays one line among other threads' output.
    std::string dump = "send data to client successfully, data 0x";
    for (uint8_t byte : replyBytes) {
        char hex[4];
        // Three characters plus the terminator fill hex exactly.
        std::snprintf(hex, sizeof(hex), "%02x ", byte);
        dump += hex;
    }
    Log::line(dump);
    return ok;
}

}  // namespace control
