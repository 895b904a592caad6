// One request of the firmware upload family as it arrived on the control channel (start, chunk,
// end), read little-endian, and the status reply that answers it.
#include "upgrade/UploadRequest.h"

namespace {

void putLe16(std::span<uint8_t> out, size_t offset, uint16_t value) {
    out[offset] = static_cast<uint8_t>(value & 0xFF);
    out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

uint32_t UploadRequest::readLe(size_t offset, size_t width) const {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        const size_t at = offset + i;
        const uint32_t byte = at < mBytes.size() ? mBytes[at] : 0;
        value |= byte << (8 * i);
    }
    return value;
}

std::span<const uint8_t> UploadRequest::chunkBytes() const {
    if (mBytes.size() <= kChunkHeadBytes) {
        return {};
    }
    return mBytes.subspan(kChunkHeadBytes);
}

size_t UploadRequest::writeStatusReply(std::span<uint8_t> reply, uint16_t status) const {
    if (reply.size() < kStatusReplyBytes) {
        return 0;
    }
    putLe16(reply, 0, kReplyMagic);
    putLe16(reply, 2, 1);
    putLe16(reply, 4, opcode());
    putLe16(reply, 6, requestId());
    putLe16(reply, 8, status);
    return kStatusReplyBytes;
}
