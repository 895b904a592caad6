// Encodes an 8-bit grey or RGB image as PNG with GStreamer's pngenc.
#pragma once

#include <cstdint>
#include <vector>

namespace zvctl {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 1;        // 1 grey, 3 RGB
    std::vector<uint8_t> pixels;  // rows without padding
};

class PngEncoder {
public:
    // The PNG file's bytes; empty on failure.
    static std::vector<uint8_t> encode(const Image& image);
};

}  // namespace zvctl
