// Layout constants of the control channel's requests and replies (little-endian on the wire).
#pragma once

#include <cstddef>
#include <cstdint>

namespace control {

constexpr uint16_t kReplyMagic = 0x4252;
constexpr size_t kHeaderSize = 8;
// Offsets inside a request.
constexpr size_t kSizeOffset = 2;
constexpr size_t kOpcodeOffset = 4;
constexpr size_t kRequestIdOffset = 6;
constexpr size_t kPropertyIdOffset = 8;
constexpr size_t kValueOffset = 12;
constexpr size_t kCountOffset = 16;

// Buffers of one client slot.
constexpr size_t kRequestCapacity = 8192;
constexpr size_t kReplyCapacity = 1024;
// Buffers handed to the property handler.
constexpr size_t kRawDataCapacity = 2048;
constexpr size_t kStructuredCapacity = 1024;
// Status codes of every reply.
constexpr uint16_t kStatusOk = 0;
constexpr uint16_t kStatusFailed = 0xFFFF;

// Opcodes the box interprets itself.
constexpr uint16_t kOpGet = 1;
constexpr uint16_t kOpSet = 2;
constexpr uint16_t kOpStructGet = 3;
constexpr uint16_t kOpStructSet = 4;
constexpr uint16_t kOpHeartbeat = 5;
constexpr uint16_t kOpRawSize = 17;
constexpr uint16_t kOpRawRead = 18;
constexpr uint16_t kOpRawStatus = 19;
constexpr uint16_t kOpUploadStart = 20;
constexpr uint16_t kOpUploadChunk = 21;
constexpr uint16_t kOpUploadEnd = 22;
constexpr uint16_t kOpWorkModeChanged = 28;

}  // namespace control
