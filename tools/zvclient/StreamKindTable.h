// The stream kinds as a client meets them: the name in stream paths, the sensor type the box's
// tables (4033, 4043) number it by, and the RTSP port it is served on by default.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zvclient {

struct StreamKindRow {
    std::string_view name;  // "depth", "ir", "ir_l", "ir_r", "color"
    uint32_t sensorType;    // as the profile and port tables number it
    int defaultPort;        // where the box serves it when its port table is not read
};

class StreamKindTable {
public:
    static std::span<const StreamKindRow> rows();
    // nullptr for a name or sensor type that is no stream kind.
    static const StreamKindRow* byName(std::string_view name);
    static const StreamKindRow* bySensorType(uint32_t sensorType);
};

}  // namespace zvclient
