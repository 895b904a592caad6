// The layouts of the two capability tables a client reads as raw data: the profile list (4033)
// and the stream port table (4043), with the four-character codes that name a profile's format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace protocol {

// Both tables, little-endian: a header (entry size, entry count; 16 bits each), then the entries.
constexpr size_t kTableHeaderSize = 4;
constexpr size_t kTableEntrySizeOffset = 0;
constexpr size_t kTableEntryCountOffset = 2;

// Profile list entry. Video sensors: width, height, frame rate, format code (32 bits each); the
// motion sensors put their full-scale range and sample rate (16 bits each) where the width is.
constexpr size_t kProfileEntrySize = 18;
constexpr size_t kProfileSensorTypeOffset = 0;  // 16 bits
constexpr size_t kProfileWidthOffset = 2;
constexpr size_t kProfileHeightOffset = 6;
constexpr size_t kProfileFpsOffset = 10;
constexpr size_t kProfileCodeOffset = 14;
constexpr size_t kProfileImuRangeOffset = 2;
constexpr size_t kProfileImuRateOffset = 4;

// Port table entry: transport code and sensor type (32 bits each), TCP port (16 bits).
constexpr size_t kPortEntrySize = 10;
constexpr size_t kPortTransportOffset = 0;
constexpr size_t kPortSensorTypeOffset = 4;
constexpr size_t kPortPortOffset = 8;

constexpr uint32_t kTransportHighfreq = 17;
constexpr uint32_t kTransportRtsp = 18;

// The first character is the most significant byte.
constexpr uint32_t fourcc(char c0, char c1, char c2, char c3) {
    return static_cast<uint32_t>(static_cast<uint8_t>(c0)) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(c1)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c2)) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(c3));
}

constexpr uint32_t kFourccMjpg = fourcc('M', 'J', 'P', 'G');
constexpr uint32_t kFourccY8 = fourcc('Y', '8', ' ', ' ');
constexpr uint32_t kFourccY10 = fourcc('Y', '1', '0', ' ');
constexpr uint32_t kFourccY14 = fourcc('Y', '1', '4', ' ');
constexpr uint32_t kFourccRle = fourcc('R', 'L', 'E', ' ');
static_assert(kFourccMjpg == 0x4D4A5047 && kFourccRle == 0x524C4520, "first character most significant");

struct ProfileCode {
    uint32_t code;
    std::string_view codec;  // the codec name in stream paths
};

// Every code the profile list uses. Y16 and H.264 profiles have none and are not listed.
constexpr std::array<ProfileCode, 5> kProfileCodes{{
    {kFourccMjpg, "mjpg"},
    {kFourccY8, "y8"},
    {kFourccY10, "y10"},
    {kFourccY14, "y14"},
    {kFourccRle, "rle"},
}};

constexpr std::optional<std::string_view> codecOfFourcc(uint32_t code) {
    for (const ProfileCode& row : kProfileCodes) {
        if (row.code == code) return row.codec;
    }
    return std::nullopt;
}

}  // namespace protocol
