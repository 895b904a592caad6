// The stream kinds as a client meets them: name, sensor type and default port.
#include "zvclient/StreamKindTable.h"

#include <algorithm>
#include <array>

namespace zvclient {

namespace {

// The left infrared camera shares the single infrared stream's server.
constexpr std::array<StreamKindRow, 5> kRows{{
    {"ir", 1, 8556},
    {"color", 2, 8888},
    {"depth", 3, 8554},
    {"ir_l", 6, 8556},
    {"ir_r", 7, 8557},
}};

}  // namespace

std::span<const StreamKindRow> StreamKindTable::rows() { return kRows; }

const StreamKindRow* StreamKindTable::byName(std::string_view name) {
    const auto it = std::find_if(kRows.begin(), kRows.end(), [name](const StreamKindRow& r) { return r.name == name; });
    return it != kRows.end() ? &*it : nullptr;
}

const StreamKindRow* StreamKindTable::bySensorType(uint32_t sensorType) {
    const auto it = std::find_if(kRows.begin(), kRows.end(),
                                 [sensorType](const StreamKindRow& r) { return r.sensorType == sensorType; });
    return it != kRows.end() ? &*it : nullptr;
}

}  // namespace zvclient
