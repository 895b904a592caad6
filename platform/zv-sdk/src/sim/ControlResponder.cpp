// Answers control requests passed through to the camera (sendData/recvData) in the control header format.
#include "sim/ControlResponder.h"

#include <algorithm>
#include <cstring>

namespace zv::sim {

namespace {

void putU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

int ControlResponder::send(const uint8_t* data, uint32_t length) {
    // The request is copied, so the caller's buffer may be reused once send returns.
    if (data == nullptr || length < kHeaderSize) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // emplace replaces any unanswered request, so only the latest one gets a reply.
    pending_.emplace(data, data + length);
    return 0;
}

int ControlResponder::receive(uint8_t* data, uint32_t& length) {
    constexpr uint32_t kReplyFixed = kHeaderSize + 2;
    // kReplyFixed is the 8-byte header plus the 2-byte status word.
    if (data == nullptr || length < kReplyFixed) {
        return -1;
    }
    std::vector<uint8_t> request;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pending_) {
            return -1;
        }
        request = std::move(*pending_);
        pending_.reset();
    }
    // send refused anything under 8 bytes, so this subtraction cannot go below zero.
    const uint32_t bodySize = static_cast<uint32_t>(request.size()) - kHeaderSize;
    const uint32_t n = std::min(bodySize, length - kReplyFixed);
    putU16(data, kReplyMagic);
    // Example: a 7-byte body with a 20-byte buffer gives n = min(7, 10) = 7, a size word of (7 +
    // 2) / 2 = 4 and length 17.
    putU16(data + 2, static_cast<uint16_t>((n + 2) / 2));
    std::memcpy(data + 4, request.data() + 4, 4);  // opcode and request id
    putU16(data + 8, 0);
    std::memcpy(data + kReplyFixed, request.data() + kHeaderSize, n);
    length = kReplyFixed + n;
    return 0;
}

}  // namespace zv::sim
