// Answers control requests passed through to the camera (sendData/recvData) in the control header format.
//
// Request: uint16 magic, uint16 size (16-bit words after the header), uint16 opcode, uint16 request id,
// then the body. Reply: magic 0x4252, size = (n + 2) / 2, the request's opcode and request id, status 0,
// then n payload bytes: the request body (from byte 8) echoed, cut to the length the caller asked for.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace zv::sim {

class ControlResponder {
public:
    static constexpr uint16_t kReplyMagic = 0x4252;
    static constexpr uint32_t kHeaderSize = 8;

    // 0 when the request was taken, -1 for a request shorter than a header.
    int send(const uint8_t* data, uint32_t length);
    // Writes the reply to the last request into data (capacity length, never more) and sets length;
    // -1 when no request is pending or the capacity cannot hold the header and status.
    int receive(uint8_t* data, uint32_t& length);

private:
    std::mutex mutex_;
    std::optional<std::vector<uint8_t>> pending_;  // guarded by mutex_
};

}  // namespace zv::sim
