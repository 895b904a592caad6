// The name tables: stream kind name to stream type, format name to SDK format.
#pragma once

#include <map>
#include <string>

#include "protocol/StreamKinds.h"
#include "zv/ZvTypes.h"

// A stream kind's sensor type as the SDK names it.
constexpr ZVSensorType sdkSensorType(protocol::StreamKind kind) {
    return static_cast<ZVSensorType>(protocol::streamKindRow(kind).sensorType);
}

// "color" 2, "ir" 1, "depth" 3, "ir_l" 6, "ir_r" 7.
const std::map<std::string, int>& streamTypeTable();
// "mjpg" 5, "h264" 6, "y16" 8, "y8" 9, "y10" 10, "rle" 21, "y14" 24.
const std::map<std::string, ZVFormat>& formatTable();

// Lookups; -1 / ZV_FMT_UNKNOWN for names not in the tables.
int streamTypeOf(const std::string& streamName);
ZVFormat formatOf(const std::string& formatName);
// "ZV_FMT_Y16" and the like, as announced in RTP payload format names; empty for H.264 and unknown.
std::string sdkFormatName(ZVFormat format);
