// The name tables.
#include "common/SensorNames.h"

namespace {

using protocol::StreamKind;

// The stream-kind rows number sensors without the SDK; they must agree with it.
static_assert(sdkSensorType(StreamKind::Color) == ZV_SENSOR_COLOR);
// Each assertion stops the build if the protocol's numbering drifts from the SDK enum; the last
// one also covers the accelerometer and gyro constants.
static_assert(sdkSensorType(StreamKind::Depth) == ZV_SENSOR_DEPTH);
static_assert(sdkSensorType(StreamKind::Ir) == ZV_SENSOR_IR);
static_assert(sdkSensorType(StreamKind::LeftIr) == ZV_SENSOR_IR_LEFT);
static_assert(sdkSensorType(StreamKind::RightIr) == ZV_SENSOR_IR_RIGHT);
static_assert(protocol::kSensorTypeAccel == ZV_SENSOR_ACCEL && protocol::kSensorTypeGyro == ZV_SENSOR_GYRO);

}  // namespace

const std::map<std::string, int>& streamTypeTable() {
    // Built once, on first call, from the protocol's stream kind rows; emplace keeps the first row
    // if two rows share a name.
    static const std::map<std::string, int> table = [] {
        std::map<std::string, int> names;
        for (const protocol::StreamKindRow& row : protocol::kStreamKinds) {
            names.emplace(row.name, row.sensorType);
        }
        return names;
    }();
    return table;
}

const std::map<std::string, ZVFormat>& formatTable() {
    static const std::map<std::string, ZVFormat> table = {
        {"mjpg", ZV_FMT_MJPEG}, {"h264", ZV_FMT_H264}, {"y16", ZV_FMT_Y16}, {"y8", ZV_FMT_Y8},
        {"y10", ZV_FMT_Y10},    {"rle", ZV_FMT_RLE},   {"y14", ZV_FMT_Y14},
    };
    return table;
}

int streamTypeOf(const std::string& streamName) {
    const auto it = streamTypeTable().find(streamName);
    // Both lookups search their static map once and compare against its end; a name not present
    // gives -1 here and ZV_FMT_UNKNOWN below.
    return it == streamTypeTable().end() ? -1 : it->second;
}

ZVFormat formatOf(const std::string& formatName) {
    const auto it = formatTable().find(formatName);
    return it == formatTable().end() ? ZV_FMT_UNKNOWN : it->second;
}

std::string sdkFormatName(ZVFormat format) {
    // Only MJPEG and the five raw grey formats have names; H.264 and every other value fall to the
    // empty default.
    switch (format) {
        case ZV_FMT_MJPEG: return "ZV_FMT_MJPEG";
        case ZV_FMT_Y16: return "ZV_FMT_Y16";
        case ZV_FMT_Y14: return "ZV_FMT_Y14";
        case ZV_FMT_Y10: return "ZV_FMT_Y10";
        case ZV_FMT_Y8: return "ZV_FMT_Y8";
        case ZV_FMT_RLE: return "ZV_FMT_RLE";
        default: return "";
    }
}
