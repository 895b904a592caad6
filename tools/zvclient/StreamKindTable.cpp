// The stream kinds as a client meets them: name, sensor type and default port.
#include "zvclient/StreamKindTable.h"

#include <algorithm>
#include <array>

#include "protocol/StreamKinds.h"

namespace zvclient {

namespace {

// In sensor type order, as this table has always listed them.
constexpr std::array<StreamKindRow, protocol::kStreamKindCount> clientRows() {
    std::array<StreamKindRow, protocol::kStreamKindCount> rows{};
    for (size_t i = 0; i < protocol::kStreamKinds.size(); ++i) {
        const protocol::StreamKindRow& kind = protocol::kStreamKinds[i];
        rows[i] = {kind.name, static_cast<uint32_t>(kind.sensorType), kind.port};
    }
    std::sort(rows.begin(), rows.end(),
              [](const StreamKindRow& a, const StreamKindRow& b) { return a.sensorType < b.sensorType; });
    return rows;
}

constexpr std::array<StreamKindRow, protocol::kStreamKindCount> kRows = clientRows();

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
