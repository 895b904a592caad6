// Builds the reply forms of the control channel into a caller's buffer.
#include "control/ControlReply.h"

#include <cstring>

namespace control {

// Low byte first, to match the little-endian wire.
void ControlReply::put16(size_t offset, uint16_t v) {
    mOut[offset] = static_cast<uint8_t>(v & 0xFF);
    mOut[offset + 1] = static_cast<uint8_t>(v >> 8);
}

void ControlReply::put32(size_t offset, uint32_t v) {
    // Low half first, so 0x12345678 is written 78 56 34 12.
    put16(offset, static_cast<uint16_t>(v & 0xFFFF));
    put16(offset + 2, static_cast<uint16_t>(v >> 16));
}

// Callers have checked that at least kStatusSize bytes fit.
void ControlReply::putHeader(uint16_t sizeWords, uint16_t opcode, uint16_t requestId, uint16_t status) {
    put16(0, kMagic);
    put16(kSizeOffset, sizeWords);
    put16(kOpcodeOffset, opcode);
    put16(kRequestIdOffset, requestId);
    // Status sits at offset 8 after the request id, and the size field counts 16-bit words from
    // the status on, so a bare status has size 1.
    put16(kHeaderSize, status);
}

size_t ControlReply::status(const ControlRequest& request, uint16_t status) {
    // Not even a failure status fits, so the request gets no reply.
    if (mOut.size() < kStatusSize) {
        return 0;
    }
    putHeader(1, request.opcode(), request.requestId(), status);
    return kStatusSize;
}

size_t ControlReply::payload(const ControlRequest& request, std::span<const uint8_t> data) {
    if (data.size() > maxBody()) {
        return status(request, kStatusFailed);
    }
    // Example: an 8-byte body gives (8 + 2) / 2 = 5 words, the status word plus four body words.
    putHeader(static_cast<uint16_t>((data.size() + 2) / 2), request.opcode(), request.requestId(), kStatusOk);
    if (!data.empty()) {
        std::memcpy(mOut.data() + kBodyOffset, data.data(), data.size());
    }
    return kBodyOffset + data.size();
}

size_t ControlReply::value(const ControlRequest& request, uint32_t value) {
    if (mOut.size() < kValueSize) {
        return status(request, kStatusFailed);
    }
    // Three words: the status and one 32-bit value.
    putHeader(3, request.opcode(), request.requestId(), kStatusOk);
    put32(kBodyOffset, value);
    return kValueSize;
}

size_t ControlReply::rawSlice(const ControlRequest& request, std::span<const uint8_t> data) {
    if (data.size() > maxBody()) {
        return status(request, kStatusFailed);
    }
    // Here the size counts only the body's words, without the status word: 1024 bytes give 512.
    putHeader(static_cast<uint16_t>(data.size() / 2), request.opcode(), request.requestId(), kStatusOk);
    if (!data.empty()) {
        std::memcpy(mOut.data() + kBodyOffset, data.data(), data.size());
    }
    return kBodyOffset + data.size();
}

size_t ControlReply::range(const ControlRequest& request, const uint32_t elements[5]) {
    if (mOut.size() < kRangeSize) {
        return status(request, kStatusFailed);
    }
    // Eleven words: the status plus five 32-bit elements.
    putHeader(11, request.opcode(), request.requestId(), kStatusOk);
    // Slot 3 takes element 4 and slot 4 takes element 3.
    static constexpr int kOrder[5] = {0, 1, 2, 4, 3};
    for (size_t slot = 0; slot < 5; ++slot) {
        put32(kBodyOffset + slot * 4, elements[kOrder[slot]]);
    }
    return kRangeSize;
}

size_t ControlReply::heartbeat(const ControlRequest& request) {
    if (mOut.size() < kHeartbeatSize) {
        return status(request, kStatusFailed);
    }
    // Five words: the status plus eight zero bytes.
    putHeader(5, kOpHeartbeat, request.requestId(), kStatusOk);
    std::memset(mOut.data() + kBodyOffset, 0, 8);
    return kHeartbeatSize;
}

size_t ControlReply::verbatim(std::span<const uint8_t> data) {
    if (data.size() > mOut.size()) {
        // With no request to echo, an answer that does not fit yields no reply at all instead of a
        // failure status.
        return 0;
    }
    if (!data.empty()) {
        std::memcpy(mOut.data(), data.data(), data.size());
    }
    return data.size();
}

}  // namespace control
