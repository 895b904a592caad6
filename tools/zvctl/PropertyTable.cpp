// The control channel's property types and readable names, as the box's property catalogue gives them.
#include "PropertyTable.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "protocol/PropertyCatalogue.h"
#include "zvclient/BoxSession.h"

namespace zvctl {

namespace {

// Every named property, in the table or outside it, by id.
std::vector<protocol::PropertyRow> namedRows() {
    std::vector<protocol::PropertyRow> named;
    for (const auto& rows : {protocol::PropertyCatalogue::rows(), protocol::PropertyCatalogue::namedOutsideTable()}) {
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(named),
                     [](const protocol::PropertyRow& row) { return !row.name.empty(); });
    }
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return named;
}

const protocol::PropertyRow* outsideTable(uint32_t id) {
    for (const protocol::PropertyRow& row : protocol::PropertyCatalogue::namedOutsideTable()) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

PropertyType kindOf(protocol::DataType type) {
    switch (type) {
        case protocol::DataType::Bool: return PropertyType::Bool;
        case protocol::DataType::Int: return PropertyType::Int;
        case protocol::DataType::Struct: return PropertyType::Struct;
        case protocol::DataType::Raw: return PropertyType::Raw;
        // No float property is served; one would have no range zvctl could show.
        case protocol::DataType::Float: break;
    }
    return PropertyType::Camera;
}

}  // namespace

std::optional<uint32_t> PropertyTable::lookup(const std::string& text) {
    // Decimal first, so that "010" is property 10 as it always was.
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 10);
    if (!text.empty() && text[0] != '-' && *end == '\0' && n <= 0xFFFFFFFFul) return static_cast<uint32_t>(n);
    return zvclient::BoxSession::propertyId(text);
}

PropertyType PropertyTable::typeOf(uint32_t id) {
    // The box answers a structured get of the link states in front of its table.
    if (id == protocol::kPropLinkState) return PropertyType::Struct;
    if (const protocol::PropertyRow* row = protocol::PropertyCatalogue::find(id)) return kindOf(row->type);
    const protocol::PropertyRow* row = outsideTable(id);
    return row != nullptr && row->servedBy == protocol::ServedBy::Box ? kindOf(row->type) : PropertyType::Camera;
}

std::string PropertyTable::nameOf(uint32_t id) {
    const protocol::PropertyRow* row = protocol::PropertyCatalogue::find(id);
    if (row == nullptr) row = outsideTable(id);
    return row != nullptr ? std::string(row->name) : std::string();
}

std::string PropertyTable::listing() {
    const std::vector<protocol::PropertyRow> named = namedRows();
    size_t width = 0;
    for (const protocol::PropertyRow& row : named) width = std::max(width, row.name.size());
    std::string out;
    for (const protocol::PropertyRow& row : named) {
        const std::string id = std::to_string(row.id);
        out += "    " + std::string(row.name) + std::string(width + 2 - row.name.size(), ' ') + id +
               std::string(id.size() < 6 ? 6 - id.size() : 1, ' ') + std::string(row.what) + "\n";
    }
    return out;
}

}  // namespace zvctl
