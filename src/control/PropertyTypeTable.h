// Which property ids the box handles through the property handler, and their data types.
#pragma once

#include <cstdint>
#include <optional>

#include "common/PropertyHandlerFn.h"

namespace control {

class PropertyTypeTable {
public:
    // The id's data type, or nothing for ids that go to the camera unchanged.
    static std::optional<ZVPropertyDataType> lookup(uint32_t id);
    // Number of ids in the table.
    static size_t size();
};

}  // namespace control
