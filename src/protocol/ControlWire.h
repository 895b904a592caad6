// The control channel's wire layout (port 8090), little-endian: the 8-byte header every request
// and reply starts with, the request fields, the buffers of a client slot, statuses and opcodes.
// The box, its clients and the tests all read these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace protocol {

constexpr uint16_t kMagic = 0x4252;  // bytes 0x52 0x42; checked in replies only
constexpr size_t kHeaderSize = 8;
// Offsets inside a request.
constexpr size_t kSizeOffset = 2;  // 16-bit words after the header
constexpr size_t kOpcodeOffset = 4;
constexpr size_t kRequestIdOffset = 6;
constexpr size_t kPropertyIdOffset = 8;
constexpr size_t kValueOffset = 12;  // value of a set, offset of a raw slice, upload fields
constexpr size_t kCountOffset = 16;  // byte count of a raw slice

// Buffers of one client slot: the longest request, the longest reply.
constexpr size_t kRequestCapacity = 8192;
constexpr size_t kReplyCapacity = 1024;
// Buffers handed to the property handler.
constexpr size_t kRawDataCapacity = 2048;
constexpr size_t kStructuredCapacity = 1024;

// The 16-bit status after the header of every reply.
constexpr uint16_t kStatusOk = 0;
constexpr uint16_t kStatusFailed = 0xFFFF;

// Whole lengths of the fixed reply forms.
constexpr size_t kStatusReplySize = 10;
constexpr size_t kValueReplySize = 14;
constexpr size_t kRangeReplySize = 30;
constexpr size_t kHeartbeatReplySize = 18;
constexpr size_t kDeviceInfoSize = 512;  // raw-slice body of the device-information document

// Opcodes the box interprets itself; any other goes to the camera with its request.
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

}  // namespace protocol
