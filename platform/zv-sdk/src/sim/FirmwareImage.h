// Camera firmware images: the 100-byte trailer that names the USB identity and version an image is for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv::sim {

class FirmwareImage {
public:
    static constexpr uint32_t kMagic = 0xA55ACDDC;
    static constexpr size_t kTrailerSize = 100;

    struct Trailer {
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        std::string name;     // at most 19 characters
        std::string version;  // at most 71 characters
    };

    // The trailer of the file at path; empty when the file is shorter than the trailer or its magic is wrong.
    // Throws nothing; missing files are reported through exists().
    static std::optional<Trailer> readTrailer(const std::string& path);
    static bool exists(const std::string& path);
    // body bytes followed by the encoded trailer.
    static std::vector<uint8_t> build(const Trailer& trailer, size_t bodySize);
    static std::vector<uint8_t> encodeTrailer(const Trailer& trailer);
};

}  // namespace zv::sim
