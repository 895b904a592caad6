// Which property ids the box handles through the property handler, and their data types.
#include "control/PropertyTypeTable.h"

#include "protocol/PropertyCatalogue.h"

namespace control {

std::optional<ZVPropertyDataType> PropertyTypeTable::lookup(uint32_t id) {
    const protocol::PropertyRow* row = protocol::PropertyCatalogue::find(id);
    if (row == nullptr) {
        return std::nullopt;
    }
    // The catalogue's data types carry the SDK's numbers.
    return static_cast<ZVPropertyDataType>(static_cast<int>(row->type));
}

size_t PropertyTypeTable::size() { return protocol::PropertyCatalogue::rows().size(); }

}  // namespace control
