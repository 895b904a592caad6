// A received control request, read field by field without ever going past the bytes received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/ControlWire.h"

namespace control {
// The control code speaks the wire vocabulary of the protocol library unqualified.
using namespace ::protocol;
}  // namespace control

namespace control {

class ControlRequest {
public:
    // Borrows the received bytes for the lifetime of this view.
    explicit ControlRequest(std::span<const uint8_t> received) : mBytes(received) {}

    std::span<const uint8_t> bytes() const { return mBytes; }
    size_t received() const { return mBytes.size(); }

    // Header and body fields; bytes past the end of the request read as zero.
    uint16_t sizeWords() const { return u16At(kSizeOffset); }
    uint16_t opcode() const { return u16At(kOpcodeOffset); }
    uint16_t requestId() const { return u16At(kRequestIdOffset); }
    uint32_t propertyId() const { return u32At(kPropertyIdOffset); }
    uint8_t u8At(size_t offset) const;
    uint16_t u16At(size_t offset) const;
    uint32_t u32At(size_t offset) const;

    // Byte count the size field gives the value part (size x 2 - 4); negative when the size field
    // is too small to hold even the property id.
    int64_t valueLength() const { return static_cast<int64_t>(sizeWords()) * 2 - 4; }
    // True when the value bytes the size field announces (from offset 12) have all arrived. A size
    // rounded up to whole 16-bit words may claim one byte more than was sent; that byte reads as 0.
    bool valueFits() const;

private:
    std::span<const uint8_t> mBytes;
};

}  // namespace control
