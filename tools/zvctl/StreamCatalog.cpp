// What a box says it can stream: its profile table (4033) and port table (4043), turned into
// stream names and RTSP URLs.
#include "StreamCatalog.h"

#include <algorithm>
#include <set>

#include "zvclient/StreamKindTable.h"

namespace zvctl {

namespace {

constexpr size_t kProfileEntry = 18;
constexpr size_t kPortEntry = 10;
constexpr uint32_t kTransportRtsp = 18;
constexpr uint32_t kTransportHighfreq = 17;

uint32_t le32(std::span<const uint8_t> b, size_t at) { return zvclient::ControlFrame::le32(b, at); }
uint16_t le16(std::span<const uint8_t> b, size_t at) { return zvclient::ControlFrame::le16(b, at); }

std::string kindName(uint32_t sensorType) {
    const zvclient::StreamKindRow* row = zvclient::StreamKindTable::bySensorType(sensorType);
    return row != nullptr ? std::string(row->name) : std::string();
}

std::string codecOf(uint32_t fourcc) {
    switch (fourcc) {
        case 0x4D4A5047: return "mjpg";
        case 0x59382020: return "y8";
        case 0x59313020: return "y10";
        case 0x59313420: return "y14";
        case 0x524C4520: return "rle";
        default: return {};
    }
}

// The entries of a table whose header says entry size `entry`; empty when the header disagrees.
size_t entryCount(std::span<const uint8_t> table, size_t entry) {
    if (table.size() < 4 || le16(table, 0) != entry) {
        return 0;
    }
    return std::min<size_t>(le16(table, 2), (table.size() - 4) / entry);
}

}  // namespace

std::string StreamEntry::name() const {
    return kind + "/" + std::to_string(width) + "_" + std::to_string(height) + "_" + std::to_string(fps) + "_" + codec;
}

std::string StreamEntry::url(const std::string& address) const {
    return "rtsp://" + address + ":" + std::to_string(port) + "/" + name();
}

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
    mStreams.clear();
    mImu.clear();
    mPorts.clear();
    for (size_t i = 0, n = entryCount(ports, kPortEntry); i < n; ++i) {
        const auto e = ports.subspan(4 + i * kPortEntry, kPortEntry);
        if (le32(e, 0) == kTransportRtsp) mPorts.emplace_back(le32(e, 4), le16(e, 8));
        if (le32(e, 0) == kTransportHighfreq) mHighfreqPort = le16(e, 8);
    }
    for (size_t i = 0, n = entryCount(profiles, kProfileEntry); i < n; ++i) {
        const auto e = profiles.subspan(4 + i * kProfileEntry, kProfileEntry);
        const uint32_t type = le16(e, 0);
        if (type == 4 || type == 5) {
            mImu.push_back({type, le16(e, 2), le16(e, 4)});
            continue;
        }
        StreamEntry s{kindName(type), le32(e, 2), le32(e, 6), le32(e, 10), codecOf(le32(e, 14)), portOf(type), true};
        if (!s.kind.empty() && !s.codec.empty() && s.port != 0) mStreams.push_back(s);
    }
    return !mPorts.empty();
}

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

int StreamCatalog::portOf(uint32_t sensorType) const {
    for (const auto& [type, port] : mPorts) {
        if (type == sensorType) return port;
    }
    return 0;
}

}  // namespace zvctl
