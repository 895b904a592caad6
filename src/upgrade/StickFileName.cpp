// Names of the files on a USB stick: which ones the service acts on, and the package versions.
#include "upgrade/StickFileName.h"

#include <algorithm>

namespace {

// Uses explicit ranges rather than isalnum, so the result does not depend on the locale.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

void appendPrintable(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (byte) {
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    // Example: byte 0xe9 is outside 0x20 to 0x7e and becomes \xe9, high nibble first.
    if (byte >= 0x20 && byte < 0x7f) {
        out += static_cast<char>(byte);
        return;
    }
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
}

std::string_view firstChars(std::string_view text, size_t count) {
    return text.substr(0, std::min(text.size(), count));
}

}  // namespace

std::string_view StickFileName::prefix(Kind kind) {
    switch (kind) {
        case Kind::AgingTest: return kAgingTestName;
        case Kind::SystemPackage: return kSystemPrefix;
        case Kind::FullPackage: return kFullPrefix;
    }
    // Reached only for a value outside the enum; the empty prefix then matches every name.
    return {};
}

bool StickFileName::matches(std::string_view name, Kind kind) {
    const std::string_view start = prefix(kind);
    return name.size() >= start.size() && name.compare(0, start.size(), start) == 0;
}

bool StickFileName::isSafe(std::string_view name) {
    return !name.empty() && name.size() <= kMaxLength && std::all_of(name.begin(), name.end(), isNameChar);
}

std::string StickFileName::printable(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        appendPrintable(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string StickFileName::packageVersion(std::string_view name) {
    // The system prefix length is used for both package kinds, and the full-package prefix is just
    // as long. Example: VI_Vuvi_Quilla_sys_123456.bin gives 123456, and a name of exactly 19
    // characters gives an empty version.
    if (name.size() <= kSystemPrefix.size()) {
        return {};
    }
    return std::string(firstChars(name.substr(kSystemPrefix.size()), kVersionLength));
}

bool StickFileName::versionDiffers(std::string_view packageVersion, std::string_view firmwareVersion) {
    // An empty firmware version, as after a failed read, differs from any non-empty package
    // version.
    return firstChars(packageVersion, kVersionLength) != firstChars(firmwareVersion, kVersionLength);
}
