// The camera stream kinds the box serves, one row each: name, sensor type, RTSP port and slots,
// payload type and the profile formats it streams. A new kind is one row here plus its sensor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace protocol {

// Indexes the rows below and every per-kind array of the box.
enum class StreamKind : uint8_t { Color, Depth, Ir, LeftIr, RightIr };
inline constexpr size_t kStreamKindCount = 5;

// Which session variants a kind's 8- and 16-bit profiles yield: infrared ones are also sent
// JPEG- (and on some cameras RLE-) coded, depth ones also losslessly coded.
enum class StreamFamily : uint8_t { Color, Depth, Infrared };

// Profile formats by the names the RTSP URLs and the parsers use.
struct FormatSet {
    std::array<std::string_view, 4> names{};

    constexpr FormatSet(std::initializer_list<std::string_view> list) {
        size_t i = 0;
        for (std::string_view name : list) names[i++] = name;
    }
    constexpr bool contains(std::string_view name) const {
        for (std::string_view n : names) {
            if (!n.empty() && n == name) return true;
        }
        return false;
    }
};

struct StreamKindRow {
    StreamKind kind;
    std::string_view name;  // URL prefix and configuration name
    int32_t sensorType;     // the camera's sensor type, as the SDK and the capability tables number it
    uint16_t port;          // RTSP port
    uint8_t serverSlot;     // RTSP server thread; kinds on one port share it
    uint8_t claimSlot;      // the access policy's claim slot
    uint8_t payloadType;    // RTP payload type of its raw sessions (H.264 sessions use 96)
    StreamFamily family;
    FormatSet formats;
};

// Camera sensor types that are no stream kind.
inline constexpr int32_t kSensorTypeAccel = 4;
inline constexpr int32_t kSensorTypeGyro = 5;
// RTP payload type of H.264 sessions.
inline constexpr uint8_t kH264PayloadType = 96;
inline constexpr size_t kServerSlotCount = 4;

// In the order the servers start.
inline constexpr std::array<StreamKindRow, kStreamKindCount> kStreamKinds{{
    {StreamKind::Color, "color", 2, 8888, 0, 0, 98, StreamFamily::Color, {"h264", "mjpg"}},
    {StreamKind::Depth, "depth", 3, 8554, 1, 4, 99, StreamFamily::Depth, {"y8", "y14", "y16", "rle"}},
    {StreamKind::Ir, "ir", 1, 8556, 2, 3, 97, StreamFamily::Infrared, {"y8", "y16"}},
    {StreamKind::LeftIr, "ir_l", 6, 8556, 2, 1, 102, StreamFamily::Infrared, {"y8", "y10", "y16"}},
    {StreamKind::RightIr, "ir_r", 7, 8557, 3, 2, 103, StreamFamily::Infrared, {"y8", "y10", "y16"}},
}};

constexpr const StreamKindRow& streamKindRow(StreamKind kind) { return kStreamKinds[static_cast<size_t>(kind)]; }
constexpr size_t indexOf(StreamKind kind) { return static_cast<size_t>(kind); }

constexpr std::optional<StreamKind> streamKindNamed(std::string_view name) {
    for (const StreamKindRow& row : kStreamKinds) {
        if (row.name == name) return row.kind;
    }
    return std::nullopt;
}

constexpr std::optional<StreamKind> streamKindOfSensor(int32_t sensorType) {
    for (const StreamKindRow& row : kStreamKinds) {
        if (row.sensorType == sensorType) return row.kind;
    }
    return std::nullopt;
}

namespace detail {
constexpr bool rowsWellFormed() {
    for (size_t i = 0; i < kStreamKinds.size(); ++i) {
        const StreamKindRow& row = kStreamKinds[i];
        if (indexOf(row.kind) != i || row.serverSlot >= kServerSlotCount || row.claimSlot >= kStreamKindCount) {
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            const StreamKindRow& other = kStreamKinds[j];
            const bool samePort = other.port == row.port;
            if (other.name == row.name || other.sensorType == row.sensorType || other.claimSlot == row.claimSlot ||
                samePort != (other.serverSlot == row.serverSlot)) {
                return false;
            }
        }
    }
    return true;
}
}  // namespace detail
static_assert(detail::rowsWellFormed(), "rows in enum order; names, sensor types, claim slots unique; one slot per port");

}  // namespace protocol
