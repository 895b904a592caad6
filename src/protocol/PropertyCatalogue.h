// Every property id of the control channel's type table in one place: its data type, who serves
// it (the box itself, or the camera through the SDK's typed calls) and a name for tools. Ids not
// in the catalogue go to the camera as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace protocol {

// The property handler's data types; the numbers are the wire's and the SDK's.
enum class DataType : uint8_t { Bool = 0, Int = 1, Float = 2, Struct = 3, Raw = 4 };

enum class ServedBy : uint8_t {
    Box,     // answered by the box's own code
    Camera,  // passed to the camera through the SDK's typed property calls
};

struct PropertyRow {
    uint32_t id;
    DataType type;
    ServedBy servedBy;
    std::string_view name;  // for tools; empty where the property has no name of its own
    std::string_view what;  // one line for tools' help
};

class PropertyCatalogue {
public:
    // Sorted by id.
    static std::span<const PropertyRow> rows();
    static const PropertyRow* find(uint32_t id);
    static const PropertyRow* findByName(std::string_view name);
    // Ids outside the table that tools name all the same: answered in front of it (97) or passed
    // to the camera with handling of their own (1043). Sorted by id; the box does not read these.
    static std::span<const PropertyRow> namedOutsideTable();
};

// Ids the box answers before the table (97) and that the code names.
constexpr uint32_t kPropCapabilityCheck = 97;
constexpr uint32_t kPropKeyFlag = 146;
constexpr uint32_t kPropFrameTest = 147;
constexpr uint32_t kPropUpgradeStatus = 1006;
constexpr uint32_t kPropDepthWorkMode = 1043;
constexpr uint32_t kPropLedControl = 1044;
constexpr uint32_t kPropLinkState = 1067;
constexpr uint32_t kPropDeviceInfo = 4041;

}  // namespace protocol
