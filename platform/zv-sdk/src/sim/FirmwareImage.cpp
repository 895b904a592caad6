// Camera firmware images: the 100-byte trailer that names the USB identity and version an image is for.
#include "sim/FirmwareImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace zv::sim {

namespace {

uint32_t readLe(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    // Little-endian: p[bytes-1] is shifted in first, so p[0] ends up as the lowest byte.
    for (int i = bytes - 1; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return v;
}

void writeLe(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

std::string text(const uint8_t* p, size_t max) {
    // Stops at the first NUL or after max bytes, so a field filled to its end still yields a
    // string.
    const auto* end = std::find(p, p + max, uint8_t{0});
    return std::string(p, end);
}

}  // namespace

bool FirmwareImage::exists(const std::string& path) {
    struct stat st {};
    // Only a regular file counts; a directory at the path gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<FirmwareImage::Trailer> FirmwareImage::readTrailer(const std::string& path) {
    // Opening at the end lets tellg report the file size without reading the file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return std::nullopt;
    }
    const std::streamoff size = in.tellg();
    if (size < static_cast<std::streamoff>(kTrailerSize)) {
        return std::nullopt;
    }
    uint8_t raw[kTrailerSize];
    // The trailer is the last 100 bytes: magic at 0, vendor id at 4, product id at 6, name in 20
    // bytes at 8, version in 72 bytes at 28.
    in.seekg(size - static_cast<std::streamoff>(kTrailerSize));
    if (!in.read(reinterpret_cast<char*>(raw), kTrailerSize) || readLe(raw, 4) != kMagic) {
        return std::nullopt;
    }
    Trailer t;
    t.vendorId = static_cast<uint16_t>(readLe(raw + 4, 2));
    t.productId = static_cast<uint16_t>(readLe(raw + 6, 2));
    t.name = text(raw + 8, 20);
    t.version = text(raw + 28, 72);
    return t;
}

std::vector<uint8_t> FirmwareImage::encodeTrailer(const Trailer& trailer) {
    std::vector<uint8_t> raw(kTrailerSize, 0);
    writeLe(raw.data(), kMagic, 4);
    writeLe(raw.data() + 4, trailer.vendorId, 2);
    writeLe(raw.data() + 6, trailer.productId, 2);
    // Copying at most 19 and 71 bytes into the zero-filled buffer leaves each field's last byte 0,
    // so text() stops there when read back; longer strings are cut.
    std::memcpy(raw.data() + 8, trailer.name.data(), std::min<size_t>(trailer.name.size(), 19));
    std::memcpy(raw.data() + 28, trailer.version.data(), std::min<size_t>(trailer.version.size(), 71));
    return raw;
}

std::vector<uint8_t> FirmwareImage::build(const Trailer& trailer, size_t bodySize) {
    std::vector<uint8_t> image(bodySize);
    // The body is pseudo-random bytes from a linear congruential step seeded by the product id,
    // keeping each state's top byte; the same trailer and size always give the same image.
    uint32_t x = 0x12345678u ^ trailer.productId;
    for (auto& b : image) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    const auto raw = encodeTrailer(trailer);
    // Example: bodySize 4096 gives a 4196-byte image whose last 100 bytes readTrailer decodes.
    image.insert(image.end(), raw.begin(), raw.end());
    return image;
}

}  // namespace zv::sim
