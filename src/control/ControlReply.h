// Builds the reply forms of the control channel into a caller's buffer: status, payload, value,
// raw slice, range and heartbeat, each echoing the request's opcode and request id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "control/ControlRequest.h"

namespace control {

class ControlReply {
public:
    // Writes into out (borrowed); nothing is ever written past out.size().
    explicit ControlReply(std::span<uint8_t> out) : mOut(out) {}

    // Each form returns the reply's length; a form that does not fit becomes a failure status.
    size_t status(const ControlRequest& request, uint16_t status);
    size_t payload(const ControlRequest& request, std::span<const uint8_t> data);
    size_t value(const ControlRequest& request, uint32_t value);
    size_t rawSlice(const ControlRequest& request, std::span<const uint8_t> data);
    // Five elements of a range record (current, max, min, step, default), sent in the order
    // 0, 1, 2, 4, 3; each element fills one 32-bit slot.
    size_t range(const ControlRequest& request, const uint32_t elements[5]);
    size_t heartbeat(const ControlRequest& request);
    // An answer that already has the reply layout (the camera's own), copied as it is.
    size_t verbatim(std::span<const uint8_t> data);

    // The first n bytes written (at most the buffer).
    std::span<const uint8_t> written(size_t n) const { return mOut.first(n < mOut.size() ? n : mOut.size()); }

    // The whole reply buffer, for a reply built elsewhere (the upload's status replies).
    std::span<uint8_t> buffer() const { return mOut; }

    // Largest payload a payload or raw-slice reply can carry.
    size_t maxBody() const { return mOut.size() > kBodyOffset ? mOut.size() - kBodyOffset : 0; }

    static constexpr size_t kStatusSize = kStatusReplySize;
    static constexpr size_t kValueSize = kValueReplySize;
    static constexpr size_t kRangeSize = kRangeReplySize;
    static constexpr size_t kHeartbeatSize = kHeartbeatReplySize;

private:
    static constexpr size_t kBodyOffset = 10;

    void putHeader(uint16_t sizeWords, uint16_t opcode, uint16_t requestId, uint16_t status);
    void put16(size_t offset, uint16_t v);
    void put32(size_t offset, uint32_t v);

    std::span<uint8_t> mOut;
};

}  // namespace control
