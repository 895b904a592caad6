// Test support: hand-made upgrade images (camera images with their 100-byte trailer, board
// archives) and file helpers.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace upgrade_test {

constexpr uint32_t kTrailerMagic = 0xA55ACDDC;
constexpr const char* kBoardPrefix = "sysupgrade-mt7986a-ax6000-spim-nand-rfb/";

struct TrailerFields {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string name;     // up to 20 bytes; exactly 20 leaves no terminator in the image
    std::string version;  // up to 72 bytes
    uint32_t magic = kTrailerMagic;
};

inline TrailerFields trailer(int vendorId, int productId, std::string name = "", std::string version = "",
                             uint32_t magic = kTrailerMagic) {
    return TrailerFields{static_cast<uint16_t>(vendorId), static_cast<uint16_t>(productId), std::move(name),
                         std::move(version), magic};
}

inline void putLe(std::vector<uint8_t>& out, size_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// bodyBytes of a counting pattern followed by the trailer.
inline std::vector<uint8_t> cameraImage(const TrailerFields& t, size_t bodyBytes = 4096) {
    std::vector<uint8_t> image(bodyBytes + 100, 0);
    for (size_t i = 0; i < bodyBytes; ++i) {
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    uint8_t* trailer = image.data() + bodyBytes;
    std::vector<uint8_t> head(8, 0);
    putLe(head, 0, t.magic, 4);
    putLe(head, 4, t.vendorId, 2);
    putLe(head, 6, t.productId, 2);
    std::memcpy(trailer, head.data(), head.size());
    std::memcpy(trailer + 8, t.name.data(), std::min<size_t>(t.name.size(), 20));
    std::memcpy(trailer + 28, t.version.data(), std::min<size_t>(t.version.size(), 72));
    return image;
}

// A board archive of exactly totalBytes (at least the 40-byte prefix) starting with the board's
// sysupgrade directory name.
inline std::vector<uint8_t> boardImage(size_t totalBytes) {
    std::vector<uint8_t> image(totalBytes, 0);
    for (size_t i = 0; i < totalBytes; ++i) {
        image[i] = static_cast<uint8_t>(i % 251);
    }
    std::memcpy(image.data(), kBoardPrefix, std::min<size_t>(40, totalBytes));
    return image;
}

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed = 12345) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace upgrade_test
