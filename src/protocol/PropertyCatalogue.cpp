// Every property id of the control channel's type table, with its type and who serves it.
#include "protocol/PropertyCatalogue.h"

#include <algorithm>
#include <array>

namespace protocol {

namespace {

// One-letter aliases keep each row of the table below on a single line: B, I, S and R stand for
// the Bool, Int, Struct and Raw data types, and Box and Cam for who serves the id.
constexpr DataType B = DataType::Bool;
constexpr DataType I = DataType::Int;
constexpr DataType S = DataType::Struct;
constexpr DataType R = DataType::Raw;
constexpr ServedBy Box = ServedBy::Box;
constexpr ServedBy Cam = ServedBy::Camera;

// Kept in ascending id order with no repeats, because find() binary-searches it. A new id goes in
// its place by order, and the count 62 must change with it. A row left out would be zero-filled at
// the end with id 0, which sits below 4043, so the static_assert below fails.
constexpr std::array<PropertyRow, 62> kRows{{
    {13, B, Cam, "", ""},
    {14, B, Cam, "", ""},
    {15, B, Cam, "", ""},
    {18, B, Cam, "depth-mirror", "depth image mirrored"},
    {19, B, Cam, "", ""},
    {42, B, Cam, "", ""},
    {63, I, Cam, "", ""},
    {81, B, Cam, "", ""},
    {82, B, Cam, "", ""},
    {85, B, Cam, "", ""},
    {89, B, Box, "heartbeat-switch", "heartbeat switch (sets are ignored)"},
    {91, B, Cam, "", ""},
    {111, I, Box, "product", "the box's product id (3073)"},
    {112, B, Cam, "color-auto-exposure", "color auto exposure"},
    {114, B, Cam, "", ""},
    {115, B, Cam, "", ""},
    {116, I, Cam, "", ""},
    {117, I, Cam, "", ""},
    {118, I, Cam, "", ""},
    {131, B, Box, "remove-sdk-log", "set: removes the camera SDK's log file"},
    {145, B, Box, "streams-idle", "1 while no stream is claimed"},
    {146, B, Box, "key-flag", "set by a key press, cleared by an LED set"},
    {147, B, Box, "frame-test", "color frame test (pauses the color stream)"},
    {197, I, Box, "line-scan-left", "left IR light type"},
    {198, I, Box, "line-scan-right", "right IR light type"},
    {200, B, Box, "power-off", "set: switches the box off"},
    {1000, S, Cam, "identity", "identity record"},
    {1006, S, Box, "upgrade-status", "upgrade status record"},
    {1035, S, Cam, "", ""},
    {1037, S, Cam, "", ""},
    {1038, S, Cam, "", ""},
    {1041, S, Cam, "", ""},
    {1044, S, Box, "led", "LED control (set: LED number, on/off)"},
    {1054, S, Box, "device-params", "device parameter record"},
    {1066, S, Box, "rle-compress", "RLE compression values"},
    {1067, I, Box, "link-state", "previous and current camera link state"},
    {2000, B, Cam, "", ""},
    {2001, I, Cam, "", ""},
    {2002, I, Cam, "", ""},
    {2003, B, Cam, "", ""},
    {2004, I, Cam, "", ""},
    {2005, I, Cam, "", ""},
    {2006, I, Cam, "", ""},
    {2008, I, Cam, "", ""},
    {2009, I, Cam, "", ""},
    {2010, I, Cam, "", ""},
    {2011, I, Cam, "", ""},
    {2012, I, Cam, "", ""},
    {2013, I, Cam, "", ""},
    {2014, I, Cam, "", ""},
    {2015, I, Cam, "", ""},
    {2016, B, Cam, "", ""},
    {2017, I, Cam, "", ""},
    {2018, I, Cam, "", ""},
    {2025, B, Cam, "", ""},
    {2026, I, Cam, "", ""},
    {2027, I, Cam, "", ""},
    {3004, B, Cam, "", ""},
    {4033, R, Box, "stream-profiles", "stream capability table"},
    {4039, R, Box, "upload", "firmware upload"},
    {4041, R, Box, "device-info", "device information document"},
    {4043, R, Box, "stream-ports", "stream port table"},
}};

// Ids 97 and 1043 are kept out of kRows, so find() and findByName() never return them; only
// namedOutsideTable() hands them out.
constexpr std::array<PropertyRow, 2> kOutsideTable{{
    {kPropCapabilityCheck, I, Box, "capability", "capability check (always 1)"},
    {kPropDepthWorkMode, S, Cam, "depth-work-mode", "depth work mode record"},
}};

// Checked at compile time: each id must be strictly greater than the one before it, so both a
// misplaced id and a repeated id fail. For example, ids 13, 14, 14 fail at the third row because
// 14 >= 14.
constexpr bool sortedAndUnique() {
    for (size_t i = 1; i < kRows.size(); ++i) {
        if (kRows[i - 1].id >= kRows[i].id) return false;
    }
    return true;
}
static_assert(sortedAndUnique(), "the catalogue is searched by id");

}  // namespace

// Both spans view constexpr arrays with static storage, so they stay valid for the whole program.
std::span<const PropertyRow> PropertyCatalogue::rows() { return kRows; }

std::span<const PropertyRow> PropertyCatalogue::namedOutsideTable() { return kOutsideTable; }

// lower_bound yields the first row whose id is not below the key. For example, id 2007 lands on
// the 2008 row, which does not match, so the result is nullptr. Id 5000 lands past the end.
const PropertyRow* PropertyCatalogue::find(uint32_t id) {
    const auto it = std::lower_bound(kRows.begin(), kRows.end(), id,
                                     [](const PropertyRow& row, uint32_t key) { return row.id < key; });
    return it != kRows.end() && it->id == id ? &*it : nullptr;
}

// Linear scan because the rows are ordered by id, not by name; the first row with that name wins.
// Empty is refused up front because many rows have empty names, and an empty query would otherwise
// match the row for id 13.
const PropertyRow* PropertyCatalogue::findByName(std::string_view name) {
    if (name.empty()) return nullptr;
    const auto it = std::find_if(kRows.begin(), kRows.end(), [name](const PropertyRow& row) { return row.name == name; });
    return it != kRows.end() ? &*it : nullptr;
}

}  // namespace protocol
