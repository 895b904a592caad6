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

// Ids the box answers itself, by name.
constexpr uint32_t kPropCapabilityCheck = 97;
constexpr uint32_t kPropHeartbeatSwitch = 89;
constexpr uint32_t kPropProduct = 111;
constexpr uint32_t kPropRemoveSdkLog = 131;
constexpr uint32_t kPropStreamsIdle = 145;
constexpr uint32_t kPropKeyFlag = 146;
constexpr uint32_t kPropFrameTest = 147;
constexpr uint32_t kPropLineScanLeft = 197;
constexpr uint32_t kPropLineScanRight = 198;
constexpr uint32_t kPropPowerOff = 200;
constexpr uint32_t kPropIdentity = 1000;
constexpr uint32_t kPropUpgradeStatus = 1006;
constexpr uint32_t kPropDepthWorkMode = 1043;
constexpr uint32_t kPropLedControl = 1044;
constexpr uint32_t kPropDeviceParams = 1054;
constexpr uint32_t kPropRleCompress = 1066;
constexpr uint32_t kPropLinkState = 1067;
constexpr uint32_t kPropStreamProfiles = 4033;
constexpr uint32_t kPropUpload = 4039;
constexpr uint32_t kPropDeviceInfo = 4041;
constexpr uint32_t kPropStreamPorts = 4043;
constexpr uint32_t kPropRestartStreamServer = 6000;

// Camera ids the box's code names: switches it follows up or clears at start. The last three have
// no name of their own in the camera's documentation.
constexpr uint32_t kPropLaserSwitch = 85;
constexpr uint32_t kPropAutoExposure = 2003;
constexpr uint32_t kPropExposure = 2004;
constexpr uint32_t kPropProjector = 3004;
constexpr uint32_t kPropSwitch3007 = 3007;
constexpr uint32_t kPropSwitch3011 = 3011;
constexpr uint32_t kPropSwitch3012 = 3012;

}  // namespace protocol
