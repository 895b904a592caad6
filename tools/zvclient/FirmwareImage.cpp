// What a firmware file is, judged from its bytes as the box judges an upload.
#include "zvclient/FirmwareImage.h"

#include <algorithm>
#include <cstring>

namespace zvclient {

namespace {

using protocol::kCameraProductOfLine;
using protocol::kImageProductOfLine;
constexpr size_t kNameOffset = protocol::kTrailerNameOffset;
constexpr size_t kNameBytes = protocol::kTrailerNameBytes;
constexpr size_t kVersionOffset = protocol::kTrailerVersionOffset;
constexpr size_t kVersionBytes = protocol::kTrailerVersionBytes;

// Reads two bytes at p low byte first; the caller keeps p within the trailer.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A text field of the trailer: up to its first NUL, which the image need not have.
std::string text(const uint8_t* at, size_t most) {
    const auto* begin = reinterpret_cast<const char*>(at);
    // Stops at the first NUL within most bytes; with no NUL the whole field of most bytes is
    // taken.
    return std::string(begin, std::find(begin, begin + most, '\0'));
}

}  // namespace

std::optional<CameraTrailer> FirmwareImage::trailer(std::span<const uint8_t> image) {
    // The trailer is the last kTrailerBytes of the image; a shorter image has none.
    if (image.size() < kTrailerBytes) return std::nullopt;
    const uint8_t* t = image.data() + image.size() - kTrailerBytes;
    // The magic is the trailer's first four bytes read little-endian; any other value means no
    // trailer.
    if (le32(t) != kTrailerMagic) return std::nullopt;
    return CameraTrailer{le16(t + protocol::kTrailerVendorOffset), le16(t + protocol::kTrailerProductOffset), text(t + kNameOffset, kNameBytes),
                         text(t + kVersionOffset, kVersionBytes)};
}

bool FirmwareImage::fitsCamera(const CameraTrailer& trailer, int productId) {
    // A product id of 0 means no camera, so no image fits it.
    if (productId == 0) return false;
    // An exact product match fits; beyond that, an image marked kImageProductOfLine is accepted by
    // a camera reporting kCameraProductOfLine, in that direction only.
    return trailer.productId == productId ||
           (trailer.productId == kImageProductOfLine && productId == kCameraProductOfLine);
}

bool FirmwareImage::isBoardImage(std::span<const uint8_t> image) {
    return image.size() >= kBoardPrefix.size() &&
           std::memcmp(image.data(), kBoardPrefix.data(), kBoardPrefix.size()) == 0;
}

FirmwareImage::Kind FirmwareImage::kindFor(std::span<const uint8_t> image, int cameraProductId) {
    const auto camera = trailer(image);
    // The camera check comes first, so an image with both a fitting trailer and the board prefix
    // counts as a camera image, while a trailer that does not fit this camera falls through to the
    // board check.
    if (camera && fitsCamera(*camera, cameraProductId)) return Kind::Camera;
    return isBoardImage(image) ? Kind::Board : Kind::None;
}

}  // namespace zvclient
