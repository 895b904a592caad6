// The control channel's property types and readable names, as the box's property catalogue gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zvctl {

enum class PropertyType { Bool, Int, Struct, Raw, Camera };

class PropertyTable {
public:
    // A number, or a readable name; nothing when neither.
    static std::optional<uint32_t> lookup(const std::string& text);
    // How the box carries the property; Camera for ids it forwards to the camera unchanged.
    static PropertyType typeOf(uint32_t id);
    // The readable name, or "" when it has none.
    static std::string nameOf(uint32_t id);
    // Every name, one per line with its id, for help texts.
    static std::string listing();
};

}  // namespace zvctl
