// The H.264 NAL unit types the box tells apart in the camera's stream, and the header bytes the
// camera puts in front of its parameter sets.
#pragma once

#include <cstdint>

namespace protocol {

// A NAL unit's type is the low five bits of its first byte.
constexpr uint8_t kH264NalTypeMask = 0x1f;
constexpr uint8_t kH264NalIdrSlice = 5;
constexpr uint8_t kH264NalSps = 7;
constexpr uint8_t kH264NalPps = 8;

constexpr uint8_t h264NalType(uint8_t header) { return static_cast<uint8_t>(header & kH264NalTypeMask); }

// The camera marks its parameter sets with the highest reference priority (nal_ref_idc 3).
constexpr uint8_t kH264NalRefIdcHighest = 0x60;
constexpr uint8_t kCameraSpsHeader = kH264NalRefIdcHighest | kH264NalSps;
constexpr uint8_t kCameraPpsHeader = kH264NalRefIdcHighest | kH264NalPps;
static_assert(kCameraSpsHeader == 0x67 && kCameraPpsHeader == 0x68);

}  // namespace protocol
