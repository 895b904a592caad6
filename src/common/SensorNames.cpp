// The name tables.
#include "common/SensorNames.h"

const std::map<std::string, int>& streamTypeTable() {
    static const std::map<std::string, int> table = {
        {"color", 2}, {"ir", 1}, {"depth", 3}, {"ir_l", 6}, {"ir_r", 7},
    };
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
    return it == streamTypeTable().end() ? -1 : it->second;
}

ZVFormat formatOf(const std::string& formatName) {
    const auto it = formatTable().find(formatName);
    return it == formatTable().end() ? ZV_FMT_UNKNOWN : it->second;
}

std::string sdkFormatName(ZVFormat format) {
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
