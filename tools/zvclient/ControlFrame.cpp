// Client-side framing of the control channel.
#include "zvclient/ControlFrame.h"

namespace zvclient {

// Appends v low byte first, so 0x1234 becomes the bytes 0x34, 0x12.
void ControlFrame::putLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void ControlFrame::putLe32(std::vector<uint8_t>& out, uint32_t v) {
    // The lower half goes first, so 0x11223344 is written as 44 33 22 11.
    putLe16(out, static_cast<uint16_t>(v & 0xFFFF));
    putLe16(out, static_cast<uint16_t>(v >> 16));
}

uint16_t ControlFrame::le16(std::span<const uint8_t> bytes, size_t offset) {
    // Yields 0 when the two bytes do not both fit, so reading past a short buffer gives 0 instead
    // of leaving it; le32 inherits this for each half separately.
    if (offset + 2 > bytes.size()) {
        return 0;
    }
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t ControlFrame::le32(std::span<const uint8_t> bytes, size_t offset) {
    return le16(bytes, offset) | (static_cast<uint32_t>(le16(bytes, offset + 2)) << 16);
}

std::vector<uint8_t> ControlFrame::request(uint16_t opcode, uint16_t requestId, uint32_t id,
                                           std::span<const uint8_t> value) {
    std::vector<uint8_t> out;
    out.reserve(protocol::kValueOffset + value.size());
    putLe16(out, kMagic);
    // The size field counts the 4 id bytes plus the value in 16-bit words, rounded up: a 3-byte
    // value gives (4 + 3 + 1) / 2 = 4 words. The value itself is appended unpadded.
    putLe16(out, static_cast<uint16_t>((4 + value.size() + 1) / 2));
    putLe16(out, opcode);
    putLe16(out, requestId);
    putLe32(out, id);
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

std::vector<uint8_t> ControlFrame::rawSliceRequest(uint16_t requestId, uint32_t id, uint32_t offset,
                                                   uint32_t count) {
    std::vector<uint8_t> value;
    // The value is the offset then the count, each 32-bit little-endian, so the request carries 8
    // value bytes and a size field of 6 words.
    putLe32(value, offset);
    putLe32(value, count);
    return request(protocol::kOpRawRead, requestId, id, value);
}

size_t ControlFrame::replyLength(std::span<const uint8_t> first10, ReplyForm form, size_t rawCount) {
    const uint16_t size = le16(first10, protocol::kSizeOffset);
    // Checked before the form: a failure status with a size of one word ends the reply at the
    // fixed 10 bytes, whatever form the request expected.
    if (le16(first10, protocol::kHeaderSize) == kStatusFailed && size == 1) {
        return kReplyFixedSize;
    }
    switch (form) {
        case ReplyForm::Status: return kReplyFixedSize;
        case ReplyForm::Value: return protocol::kValueReplySize;
        case ReplyForm::Range: return protocol::kRangeReplySize;
        case ReplyForm::Heartbeat: return protocol::kHeartbeatReplySize;
        case ReplyForm::RawSlice: return kReplyFixedSize + rawCount;
        case ReplyForm::Payload:
        // These two forms take their length from the size field alone: header plus size words
        // times two, e.g. a size of 6 gives kHeaderSize + 12 bytes.
        case ReplyForm::Camera: return protocol::kHeaderSize + static_cast<size_t>(size) * 2;
    }
    // Reached only when form holds a value outside the enumerators.
    return kReplyFixedSize;
}

std::optional<Reply> ControlFrame::parse(std::span<const uint8_t> bytes) {
    // Anything shorter cannot hold the header and the status word.
    if (bytes.size() < kReplyFixedSize) {
        return std::nullopt;
    }
    Reply reply;
    reply.magic = le16(bytes, 0);
    reply.sizeWords = le16(bytes, protocol::kSizeOffset);
    reply.opcode = le16(bytes, protocol::kOpcodeOffset);
    reply.requestId = le16(bytes, protocol::kRequestIdOffset);
    reply.status = le16(bytes, protocol::kHeaderSize);
    // The body is everything after the status, empty for a bare status reply.
    reply.body.assign(bytes.begin() + kReplyFixedSize, bytes.end());
    reply.bytes.assign(bytes.begin(), bytes.end());
    return reply;
}

}  // namespace zvclient
