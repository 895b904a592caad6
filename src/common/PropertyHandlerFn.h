// The camera property handler as the control channel calls it, and the property data types.
#pragma once

#include <cstdint>
#include <functional>

#include "zv/ZvTypes.h"

// How a property's value is carried.
enum ZVPropertyDataType : int32_t {
    ZV_PROPERTY_TYPE_BOOL = 0,
    ZV_PROPERTY_TYPE_INT = 1,
    ZV_PROPERTY_TYPE_FLOAT = 2,
    ZV_PROPERTY_TYPE_STRUCT = 3,
    ZV_PROPERTY_TYPE_RAW_DATA = 4,
};

// One property request: id, data type, direction (true: set), the data buffer, the length (in/out)
// and the buffer's capacity in bytes, which the handler never writes past; ok is false when the
// request was not served. Called from the control server's client threads.
using PropertyHandlerFn = std::function<void(ZVPropertyID id, ZVPropertyDataType type, bool set, void* data,
                                             uint32_t* length, uint32_t capacity, bool& ok)>;
