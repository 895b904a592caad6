// What a firmware file is, judged from its bytes as the box judges an upload before it flashes
// anything: a camera image by the 100-byte trailer it ends in, a board image by its archive's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/FirmwareImageLayout.h"

namespace zvclient {

// The trailer of a camera image.
struct CameraTrailer {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string name;
    std::string version;  // the firmware version the camera reports once flashed
};

class FirmwareImage {
public:
    enum class Kind { None, Camera, Board };

    static constexpr size_t kTrailerBytes = protocol::kTrailerBytes;
    static constexpr uint32_t kTrailerMagic = protocol::kTrailerMagic;
    // What a board image (a sysupgrade archive) starts with.
    static constexpr std::string_view kBoardPrefix = protocol::kBoardImagePrefix;

    // The camera trailer the image ends in; nothing when it has none (too short, no magic).
    static std::optional<CameraTrailer> trailer(std::span<const uint8_t> image);
    // Whether a camera that reports productId takes an image with this trailer. The box compares
    // the vendor too, but does not report it, so a client leaves that part to the box.
    static bool fitsCamera(const CameraTrailer& trailer, int productId);
    static bool isBoardImage(std::span<const uint8_t> image);
    // What the box will take the image for, given its camera's product id (0: no camera):
    // a camera image first, then a board image, else None (the box refuses it).
    static Kind kindFor(std::span<const uint8_t> image, int cameraProductId);
};

}  // namespace zvclient
