// Client-side framing of the control channel: requests as the box expects them, replies as it
// sends them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/ControlWire.h"

namespace zvclient {

constexpr uint16_t kMagic = protocol::kMagic;
constexpr size_t kReplyFixedSize = protocol::kStatusReplySize;  // header and status
constexpr uint16_t kStatusFailed = protocol::kStatusFailed;

// The reply form a request is answered with; decides how many bytes make the reply.
enum class ReplyForm {
    Status,     // 10 bytes
    Payload,    // status 0, then (size x 2 - 2) or one more bytes
    Value,      // 14 bytes
    RawSlice,   // status 0, then the bytes asked for
    Range,      // 30 bytes
    Heartbeat,  // 18 bytes
    Camera,     // the camera's own answer: size x 2 + 2 or one more bytes after the header
};

struct Reply {
    uint16_t magic = 0;
    uint16_t sizeWords = 0;
    uint16_t opcode = 0;
    uint16_t requestId = 0;
    uint16_t status = 0;
    std::vector<uint8_t> body;   // the bytes after the status
    std::vector<uint8_t> bytes;  // the whole reply
    bool ok() const { return status == 0; }
};

class ControlFrame {
public:
    // Header, property id and value; the size field counts id and value in 16-bit words, rounded
    // up.
    static std::vector<uint8_t> request(uint16_t opcode, uint16_t requestId, uint32_t id,
                                        std::span<const uint8_t> value = {});
    // A raw-slice request (opcode 18): id, byte offset, byte count.
    static std::vector<uint8_t> rawSliceRequest(uint16_t requestId, uint32_t id, uint32_t offset, uint32_t count);
    // The whole reply's length once its first 10 bytes are known; a failure status is always 10
    // bytes. rawCount is the byte count a raw slice asked for. The smaller of the two possible
    // lengths for forms whose size field rounds.
    static size_t replyLength(std::span<const uint8_t> first10, ReplyForm form, size_t rawCount);
    // Splits a reply into its fields; nothing for fewer than 10 bytes.
    static std::optional<Reply> parse(std::span<const uint8_t> bytes);

    static void putLe16(std::vector<uint8_t>& out, uint16_t v);
    static void putLe32(std::vector<uint8_t>& out, uint32_t v);
    static uint16_t le16(std::span<const uint8_t> bytes, size_t offset);
    static uint32_t le32(std::span<const uint8_t> bytes, size_t offset);
};

}  // namespace zvclient
