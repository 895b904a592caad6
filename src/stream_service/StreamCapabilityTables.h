// What a client can stream: the profile list (raw data 4033), the stream port table (4043), and
// chunked raw-data reads of the camera's other raw-data ids.
#pragma once

#include <cstdint>
#include <memory>

#include "zv/ZvSdk.hpp"

class StreamCapabilityTables {
public:
    // Each writes at most capacity bytes to data and sets *length to the bytes written; a guarded
    // SDK error (logged) leaves both untouched. SDK errors while walking sensors and profiles
    // propagate.

    // Header (entry size 18, count) and one entry per listable profile, with the extra MJPG and
    // RLE entries of Y8 infrared profiles. Entries that do not fit are left out.
    static void profileList(zv::Device& device, uint8_t* data, uint32_t* length, uint32_t capacity);
    // Header (entry size 10, count 6) and the six fixed entries, 64 bytes, when the camera answers
    // the sensor-list query.
    static void portTable(zv::Device& device, uint8_t* data, uint32_t* length, uint32_t capacity);
    // The camera's data for id, chunk by chunk; chunks (or their parts) beyond capacity are
    // dropped and the length is capped at capacity. False when the data did not fit.
    static bool readRawData(zv::Device& device, ZVPropertyID id, uint8_t* data, uint32_t* length, uint32_t capacity);

    // Four-character code of an SDK format, 0 for formats that are not listed.
    static uint32_t fourcc(ZVFormat format);
};
