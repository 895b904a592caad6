// The control channel's property types and readable names for the properties the box serves itself.
#include "PropertyTable.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace zvctl {

namespace {

struct Named {
    const char* name;
    uint32_t id;
    const char* what;
};

constexpr std::array<Named, 12> kNames{{
    {"capability", 97, "capability check (always 1)"},
    {"heartbeat-switch", 89, "heartbeat switch (sets are ignored)"},
    {"key-flag", 146, "set by a key press, cleared by an LED set"},
    {"line-scan-left", 197, "left IR light type"},
    {"line-scan-right", 198, "right IR light type"},
    {"identity", 1000, "identity record"},
    {"upgrade-status", 1006, "upgrade status record"},
    {"depth-work-mode", 1043, "depth work mode record"},
    {"led", 1044, "LED control (set: LED number, on/off)"},
    {"device-params", 1054, "device parameter record"},
    {"rle-compress", 1066, "RLE compression values"},
    {"link-state", 1067, "previous and current camera link state"},
}};

constexpr std::array<uint32_t, 24> kBool{13, 14, 15, 18, 19, 42, 81, 82, 85, 89, 91, 112,
                                         114, 115, 131, 145, 146, 147, 200, 2000, 2003, 2016, 2025, 3004};
constexpr std::array<uint32_t, 25> kInt{63, 111, 116, 117, 118, 197, 198, 1067, 2001, 2002, 2004, 2005, 2006,
                                        2008, 2009, 2010, 2011, 2012, 2013, 2014, 2015, 2017, 2018, 2026, 2027};
constexpr std::array<uint32_t, 9> kStruct{1000, 1006, 1035, 1037, 1038, 1041, 1044, 1054, 1066};
constexpr std::array<uint32_t, 4> kRaw{4033, 4039, 4041, 4043};

template <size_t N>
bool in(const std::array<uint32_t, N>& ids, uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::optional<uint32_t> PropertyTable::lookup(const std::string& text) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 10);
    if (!text.empty() && text[0] != '-' && *end == '\0' && n <= 0xFFFFFFFFul) return static_cast<uint32_t>(n);
    for (const Named& named : kNames) {
        if (text == named.name) return named.id;
    }
    return std::nullopt;
}

PropertyType PropertyTable::typeOf(uint32_t id) {
    // 1067 is answered as a structured get in front of the table.
    if (id == 1067) return PropertyType::Struct;
    if (in(kBool, id)) return PropertyType::Bool;
    if (in(kInt, id)) return PropertyType::Int;
    if (in(kStruct, id)) return PropertyType::Struct;
    if (in(kRaw, id)) return PropertyType::Raw;
    return id == 97 ? PropertyType::Int : PropertyType::Camera;
}

std::string PropertyTable::nameOf(uint32_t id) {
    for (const Named& named : kNames) {
        if (id == named.id) return named.name;
    }
    return {};
}

std::string PropertyTable::listing() {
    std::string out;
    for (const Named& named : kNames) {
        std::string id = std::to_string(named.id);
        out += "    " + std::string(named.name) + std::string(18 - std::string(named.name).size(), ' ') + id +
               std::string(6 - id.size(), ' ') + named.what + "\n";
    }
    return out;
}

}  // namespace zvctl
