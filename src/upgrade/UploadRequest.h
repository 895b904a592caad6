// One request of the firmware upload family as it arrived on the control channel (start, chunk,
// end), read little-endian, and the status reply that answers it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/ControlWire.h"
#include "protocol/UploadWire.h"

class UploadRequest {
public:
    static constexpr uint16_t kOpcodeStart = protocol::kOpUploadStart;
    static constexpr uint16_t kOpcodeChunk = protocol::kOpUploadChunk;
    static constexpr uint16_t kOpcodeEnd = protocol::kOpUploadEnd;
    static constexpr uint16_t kReplyMagic = protocol::kMagic;
    static constexpr size_t kStatusReplyBytes = protocol::kStatusReplySize;
    // Header, id and byte offset in front of a chunk's data.
    static constexpr size_t kChunkHeadBytes = protocol::kChunkHeadBytes;

    // Borrows the bytes for the object's lifetime. Fields beyond the received bytes read as zero.
    explicit UploadRequest(std::span<const uint8_t> bytes) : mBytes(bytes) {}

    uint16_t sizeField() const { return static_cast<uint16_t>(readLe(2, 2)); }
    uint16_t opcode() const { return static_cast<uint16_t>(readLe(4, 2)); }
    uint16_t requestId() const { return static_cast<uint16_t>(readLe(6, 2)); }
    uint32_t rawDataId() const { return readLe(8, 4); }
    // The announced image length of a start request, the byte offset of a chunk.
    uint32_t valueField() const { return readLe(12, 4); }
    size_t receivedBytes() const { return mBytes.size(); }
    // The bytes after the chunk head; empty for a shorter request.
    std::span<const uint8_t> chunkBytes() const;

    // Writes the 10-byte status reply (magic, size 1, opcode and request id echoed, status) and
    // returns its length; 0 when reply cannot hold it.
    size_t writeStatusReply(std::span<uint8_t> reply, uint16_t status) const;

private:
    uint32_t readLe(size_t offset, size_t width) const;

    const std::span<const uint8_t> mBytes;
};
