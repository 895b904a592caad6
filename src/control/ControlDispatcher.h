// Carries out one control request and builds its reply: the requests answered directly (97, 1067,
// heartbeat), the property table through the property handler, raw-data reads, the device
// information document, and pass-through to the camera for every other id.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "common/LedSink.h"
#include "common/PropertyHandlerFn.h"
#include "control/ControlReply.h"
#include "control/ControlRequest.h"
#include "control/InterfaceMac.h"
#include "protocol/UpgradeStatusRecord.h"
#include "zv/ZvSdk.hpp"

namespace control {

class ControlDispatcher {
public:
    // What the dispatcher needs from the rest of the box; every hook may be called from any client
    // thread. Empty hooks mean: no camera, no LEDs, no upload.
    struct Hooks {
        PropertyHandlerFn property;
        std::function<std::shared_ptr<zv::Device>()> device;
        std::function<bool()> cameraReady;
        // (previous, current) link states of the camera, and their setter.
        std::function<std::pair<int32_t, int32_t>()> linkStates;
        std::function<void(int32_t previous, int32_t current)> setLinkStates;
        std::function<void(LedState state)> setLedState;
        std::function<bool()> rawTransferActive;
        // A copy of the upgrade status record, taken under its lock.
        std::function<UpgradeStatus()> upgradeStatus;
        // The box's Wi-Fi hardware address (interface "ra0").
        std::function<InterfaceMac::Address()> boxMac;
        // Upload requests (opcodes 20, 21, 22 on a raw-data id of the property table) of a client
        // slot: the request's bytes in, the reply written into the buffer; returns its length.
        std::function<size_t(unsigned slot, std::span<const uint8_t> request, std::span<uint8_t> reply)> upload;
    };

    explicit ControlDispatcher(Hooks hooks);

    // Carries out the request of client slot `slot` held in the first `received` bytes of request
    // (the rest of the buffer may be overwritten with zeros) and writes the reply into reply;
    // returns the reply length, 0 when the request gets no reply. rawMode: the client's slot reads
    // upload packets. Never throws.
    size_t dispatch(unsigned slot, std::span<uint8_t> request, size_t received, bool rawMode,
                    std::span<uint8_t> reply);

    // Size field of the most recent request that reached the property table or pass-through.
    uint16_t lastPacketSize() const { return mLastPacketSize.load(); }

private:
    size_t dispatchUnguarded(unsigned slot, std::span<uint8_t> buffer, const ControlRequest& request,
                             bool rawMode, ControlReply& reply);
    size_t linkStateReply(const ControlRequest& request, ControlReply& reply);
    size_t heartbeat(const ControlRequest& request, bool rawMode, ControlReply& reply);
    size_t doCommand(unsigned slot, std::span<uint8_t> buffer, const ControlRequest& request, ControlReply& reply);
    size_t boolRequest(const ControlRequest& request, ControlReply& reply);
    size_t intRequest(const ControlRequest& request, ControlReply& reply);
    size_t structRequest(std::span<uint8_t> buffer, const ControlRequest& request, ControlReply& reply);
    size_t upgradeStatusRequest(const ControlRequest& request, ControlReply& reply);
    size_t rawRequest(unsigned slot, const ControlRequest& request, ControlReply& reply);
    size_t rawSlice(const ControlRequest& request, std::span<const uint8_t> data, ControlReply& reply);
    size_t deviceInfo(const ControlRequest& request, ControlReply& reply);
    size_t passThrough(std::span<uint8_t> buffer, const ControlRequest& request, ControlReply& reply);
    size_t exchangeWithCamera(zv::Device& device, const ControlRequest& request, ControlReply& reply, bool& answered);
    // Lets the box follow the camera into the requested depth work mode; false when it could not.
    bool followWorkModeChange(std::span<uint8_t> buffer, const ControlRequest& request, bool ok, size_t replyLength,
                              std::span<const uint8_t> replyBytes);
    // The value bytes of a set (from offset 12, size x 2 - 4 of them), zero-padded in buffer;
    // false when the size field claims bytes that did not arrive.
    bool setValue(std::span<uint8_t> buffer, const ControlRequest& request, uint8_t** data, uint32_t* length);
    bool callProperty(uint32_t id, ZVPropertyDataType type, bool set, void* data, uint32_t* length,
                      uint32_t capacity);

    // Constant after construction.
    const Hooks mHooks;

    std::atomic<uint16_t> mLastPacketSize{0};
    // Serialises each sendData/recvData pair with the camera, so that every client gets the
    // answer to its own request. Held across the two SDK calls and nothing else.
    std::mutex mCameraExchangeMutex;
};

}  // namespace control
