// What a box says it can stream: its profile table (4033) and port table (4043), turned into
// stream names and RTSP URLs.
#include "StreamCatalog.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "protocol/CapabilityTableWire.h"
#include "protocol/StreamKinds.h"
#include "zvclient/StreamKindTable.h"

namespace zvctl {

namespace {

// Both readers take little-endian fields at byte offset `at` of b, by way of the ControlFrame
// helpers.
uint32_t le32(std::span<const uint8_t> b, size_t at) { return zvclient::ControlFrame::le32(b, at); }
uint16_t le16(std::span<const uint8_t> b, size_t at) { return zvclient::ControlFrame::le16(b, at); }

// Empty for a sensor type with no row in the kind table; parse() then drops the profile, since its
// kind is empty.
std::string kindName(uint32_t sensorType) {
    const zvclient::StreamKindRow* row = zvclient::StreamKindTable::bySensorType(sensorType);
    return row != nullptr ? std::string(row->name) : std::string();
}

// Empty for a fourcc with no known codec, which likewise keeps the profile out of mStreams.
std::string codecOf(uint32_t fourcc) {
    const std::optional<std::string_view> codec = protocol::codecOfFourcc(fourcc);
    return codec ? std::string(*codec) : std::string();
}

// Accelerometer and gyroscope profiles carry a range and a rate instead of a picture size, so
// parse() files them under mImu.
bool isImu(uint32_t sensorType) {
    return sensorType == static_cast<uint32_t>(protocol::kSensorTypeAccel) ||
           sensorType == static_cast<uint32_t>(protocol::kSensorTypeGyro);
}

// The entries of a table whose header says entry size `entry`; empty when the header disagrees.
size_t entryCount(std::span<const uint8_t> table, size_t entry) {
    // A short table or an entry size other than the one expected gives no entries at all, so
    // entries are never read at the wrong stride.
    if (table.size() < protocol::kTableHeaderSize || le16(table, protocol::kTableEntrySizeOffset) != entry) {
        return 0;
    }
    // The count is clamped to the whole entries that really follow the header: a header claiming
    // 10 with bytes for only 3 yields 3, so each subspan stays inside the table.
    return std::min<size_t>(le16(table, protocol::kTableEntryCountOffset),
                            (table.size() - protocol::kTableHeaderSize) / entry);
}

}  // namespace

std::string StreamEntry::name() const {
    return kind + "/" + std::to_string(width) + "_" + std::to_string(height) + "_" + std::to_string(fps) + "_" + codec;
}

std::string StreamEntry::url(const std::string& address) const {
    return "rtsp://" + address + ":" + std::to_string(port) + "/" + name();
}

// The profile table is read first, then the port table; the first failure ends the read. parse()
// fails only when no RTSP port is listed.
bool StreamCatalog::read(zvclient::BoxSession& box, std::string& problem) {
    const auto profiles = box.readRaw(kProfileTable);
    if (!profiles) {
        problem = box.problem("the stream profile table (4033)");
        return false;
    }
    const auto ports = box.readRaw(kPortTable);
    if (!ports) {
        problem = box.problem("the stream port table (4043)");
        return false;
    }
    if (!parse(*profiles, *ports)) {
        problem = "the box's port table (4043) lists no RTSP port";
        return false;
    }
    return true;
}

bool StreamCatalog::parse(std::span<const uint8_t> profiles, std::span<const uint8_t> ports) {
    // Streams, IMU entries and ports are rebuilt on each call. Ports go first because portOf()
    // needs them when the profiles are turned into streams.
    mStreams.clear();
    mImu.clear();
    mPorts.clear();
    using namespace protocol;
    for (size_t i = 0, n = entryCount(ports, kPortEntrySize); i < n; ++i) {
        const auto e = ports.subspan(kTableHeaderSize + i * kPortEntrySize, kPortEntrySize);
        const uint32_t transport = le32(e, kPortTransportOffset);
        // Several RTSP entries for one sensor type are all kept, but portOf() uses the first;
        // among several high-frequency entries the last one wins.
        if (transport == kTransportRtsp) mPorts.emplace_back(le32(e, kPortSensorTypeOffset), le16(e, kPortPortOffset));
        if (transport == kTransportHighfreq) mHighfreqPort = le16(e, kPortPortOffset);
    }
    for (size_t i = 0, n = entryCount(profiles, kProfileEntrySize); i < n; ++i) {
        const auto e = profiles.subspan(kTableHeaderSize + i * kProfileEntrySize, kProfileEntrySize);
        const uint32_t type = le16(e, kProfileSensorTypeOffset);
        if (isImu(type)) {
            mImu.push_back({type, le16(e, kProfileImuRangeOffset), le16(e, kProfileImuRateOffset)});
            continue;
        }
        StreamEntry s{kindName(type), le32(e, kProfileWidthOffset), le32(e, kProfileHeightOffset),
                      le32(e, kProfileFpsOffset), codecOf(le32(e, kProfileCodeOffset)), portOf(type), true};
        // A stream is kept only with a known kind, a known codec and an RTSP port for its sensor
        // type.
        if (!s.kind.empty() && !s.codec.empty() && s.port != 0) mStreams.push_back(s);
    }
    // True even when no profile became a stream, as long as some RTSP port was listed.
    return !mPorts.empty();
}

// Each listed stream also yields a guessed variant: h264 for color, y16 for every other kind. It
// is added only when its name is new, e.g. color/1280_720_30_mjpg adds color/1280_720_30_h264,
// while a listed depth/640_400_30_y16 adds nothing.
std::vector<StreamEntry> StreamCatalog::candidates() const {
    std::vector<StreamEntry> all = mStreams;
    std::set<std::string> seen;
    for (const StreamEntry& s : mStreams) seen.insert(s.name());
    for (StreamEntry s : mStreams) {
        s.codec = s.kind == "color" ? "h264" : "y16";
        s.listed = false;
        if (seen.insert(s.name()).second) all.push_back(s);
    }
    return all;
}

// 0 when the port table has no RTSP entry for the type, which parse() takes as "not streamable".
int StreamCatalog::portOf(uint32_t sensorType) const {
    for (const auto& [type, port] : mPorts) {
        if (type == sensorType) return port;
    }
    return 0;
}

}  // namespace zvctl
