// A received control request, read field by field without ever going past the bytes received.
#include "control/ControlRequest.h"

namespace control {

uint8_t ControlRequest::u8At(size_t offset) const { return offset < mBytes.size() ? mBytes[offset] : 0; }

uint16_t ControlRequest::u16At(size_t offset) const {
    return static_cast<uint16_t>(u8At(offset) | (u8At(offset + 1) << 8));
}

uint32_t ControlRequest::u32At(size_t offset) const {
    return static_cast<uint32_t>(u16At(offset)) | (static_cast<uint32_t>(u16At(offset + 2)) << 16);
}

bool ControlRequest::valueFits() const {
    const int64_t length = valueLength();
    if (length < 0) {
        return false;
    }
    const int64_t available = static_cast<int64_t>(mBytes.size()) - static_cast<int64_t>(kValueOffset);
    return length <= available + 1;
}

}  // namespace control
