// How a firmware file says what it is: a camera image ends in a 100-byte trailer, a board image
// (a sysupgrade archive) starts with its directory name. The box checks uploads by these facts;
// clients check a file by them before sending it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace protocol {

// Camera image trailer, little-endian: magic (4), vendor id (2), product id (2), name (20),
// version (72). The texts need not end in a NUL.
constexpr size_t kTrailerBytes = 100;
constexpr uint32_t kTrailerMagic = 0xA55ACDDC;
constexpr size_t kTrailerVendorOffset = 4;
constexpr size_t kTrailerProductOffset = 6;
constexpr size_t kTrailerNameOffset = 8;
constexpr size_t kTrailerNameBytes = 20;
constexpr size_t kTrailerVersionOffset = 28;
constexpr size_t kTrailerVersionBytes = 72;
static_assert(kTrailerVersionOffset + kTrailerVersionBytes == kTrailerBytes);

// Images built for the camera line carry the line's product id; its running cameras report their
// own, and take the line's images too.
constexpr int kImageProductOfLine = 0x06A8;
constexpr int kCameraProductOfLine = 0x0C00;

constexpr std::string_view kBoardImagePrefix = "sysupgrade-mt7986a-ax6000-spim-nand-rfb/";

}  // namespace protocol
