// zvctl get / set: one property by number or readable name, with its range on gets.
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Commands.h"
#include "PropertyTable.h"
#include "Report.h"
#include "SessionOpener.h"

namespace zvctl {

namespace {

// Two lowercase hex digits per byte, so {0x0A, 0xFF} becomes "0aff" and an empty vector gives "".
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof(two), "%02x", b);
        out += two;
    }
    return out;
}

// Rejects empty or odd-length text, then parses each pair in base 16. Bytes are appended to out,
// so on a failure out may already hold the earlier pairs.
bool parseHex(const std::string& text, std::vector<uint8_t>& out) {
    if (text.empty() || text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string two = text.substr(i, 2);
        const long v = std::strtol(two.c_str(), &end, 16);
        // strtol would accept a sign, as in "-1", so a leading sign is refused explicitly.
        if (*end != '\0' || two[0] == '-' || two[0] == '+') return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// "name (id)" when the property has a readable name, otherwise just the number.
std::string label(uint32_t id) {
    const std::string name = PropertyTable::nameOf(id);
    return name.empty() ? std::to_string(id) : name + " (" + std::to_string(id) + ")";
}

// r holds value, max, min, default and step in that order, matching keys. Bools keep only the low
// byte, and ints reinterpret the word as signed, so 0xFFFFFFFF shows as -1.
int printRange(uint32_t id, bool isBool, const std::array<uint32_t, 5>& r, bool json) {
    const auto v = [&](size_t i) { return isBool ? static_cast<long long>(r[i] & 0xFF) : static_cast<int32_t>(r[i]); };
    if (json) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "id", id);
        cJSON_AddStringToObject(o, "type", isBool ? "bool" : "int");
        const char* keys[5] = {"value", "max", "min", "default", "step"};
        for (size_t i = 0; i < 5; ++i) cJSON_AddNumberToObject(o, keys[i], static_cast<double>(v(i)));
        Report::printJson(o);
    } else {
        // The text form prints min before max, so indices 2 and 1 swap places here.
        std::printf("%s = %lld  (range %lld..%lld, step %lld, default %lld)\n", label(id).c_str(), v(0), v(2), v(1),
                    v(4), v(3));
    }
    return kExitOk;
}

int printBytes(uint32_t id, const std::vector<uint8_t>& bytes, bool json) {
    if (json) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "id", id);
        cJSON_AddStringToObject(o, "hex", hex(bytes).c_str());
        Report::printJson(o);
    } else {
        std::printf("%s = %s  (%zu bytes)\n", label(id).c_str(), hex(bytes).c_str(), bytes.size());
    }
    return kExitOk;
}

// Bool and Int properties are read as a range, Struct and Raw as bytes. Any other type is refused
// without sending anything.
int getOne(zvclient::BoxSession& box, uint32_t id, bool json) {
    const PropertyType type = PropertyTable::typeOf(id);
    if (type == PropertyType::Bool || type == PropertyType::Int) {
        const auto range = box.ask([id](zvclient::ControlClient& c) { return c.getRange(id); });
        // An empty optional means the box gave no answer; box.problem supplies the explanation.
        if (!range) return Report::error(kExitNothing, box.problem("reading " + label(id)));
        return printRange(id, type == PropertyType::Bool, *range, json);
    }
    if (type == PropertyType::Struct || type == PropertyType::Raw) {
        const auto bytes = box.ask([id, type](zvclient::ControlClient& c) {
            return type == PropertyType::Struct ? c.getStruct(id) : c.readRaw(id);
        });
        if (!bytes) return Report::error(kExitNothing, box.problem("reading " + label(id)));
        return printBytes(id, *bytes, json);
    }
    return Report::error(kExitNothing, "property " + std::to_string(id) +
                                           " is not one the box handles; it goes to the camera as a raw command, "
                                           "which zvctl does not send");
}

// A set the box carried out unanswered while paused is sent again: it sets the same value.
std::optional<uint16_t> setOne(zvclient::BoxSession& box, uint32_t id, const std::string& text, bool& valid) {
    // Each branch passes its own lambda, so the generic wrapper lets one helper serve all of them.
    const auto ask = [&box](auto op) { return box.ask(op); };
    // valid says only whether text parsed. A nullopt return while valid stays true means the box
    // did not answer the set.
    valid = true;
    const PropertyType type = PropertyTable::typeOf(id);
    char* end = nullptr;
    if (type == PropertyType::Bool) {
        // Only 1/true/on and 0/false/off are accepted, so "yes" is invalid.
        const bool on = text == "1" || text == "true" || text == "on";
        valid = on || text == "0" || text == "false" || text == "off";
        return valid ? ask([&](zvclient::ControlClient& c) { return c.setBool(id, on); }) : std::nullopt;
    }
    if (type == PropertyType::Int) {
        // Base 0 reads "0x10" as 16 and "010" as octal 8. Trailing characters, empty text and
        // values outside int32 are invalid.
        const long long v = std::strtoll(text.c_str(), &end, 0);
        valid = !text.empty() && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX;
        return valid ? ask([&](zvclient::ControlClient& c) { return c.setInt(id, static_cast<int32_t>(v)); })
                     : std::nullopt;
    }
    std::vector<uint8_t> record;
    // Raw and Camera also fall through to here but fail this test. runSet refuses both before
    // calling.
    valid = type == PropertyType::Struct && parseHex(text, record);
    return valid ? ask([&](zvclient::ControlClient& c) { return c.setStruct(id, record); }) : std::nullopt;
}

// words is the expected positional count: 2 for get, 3 for set. A non-ok return has already been
// reported; ok means id is set and the session is open.
int openFor(const std::string& command, const CliArgs& args, size_t words, zvclient::BoxSession& box, uint32_t& id) {
    long port = zvclient::BoxSession::kControlPort;
    if (!args.number("-p", 1, 65535, port) || args.positional().size() != words) {
        return Report::usage(command, command == "get" ? "expected HOST PROPERTY" : "expected HOST PROPERTY VALUE");
    }
    const auto found = PropertyTable::lookup(args.positional()[1]);
    if (!found) return Report::usage(command, "unknown property '" + args.positional()[1] + "'");
    id = *found;
    return SessionOpener::open(box, args.positional()[0], static_cast<int>(port));
}

}  // namespace

int runGet(const CliArgs& args) {
    zvclient::BoxSession box;
    uint32_t id = 0;
    if (const int rc = openFor("get", args, 2, box, id); rc != kExitOk) return rc;
    return getOne(box, id, args.json());
}

int runSet(const CliArgs& args) {
    zvclient::BoxSession box;
    uint32_t id = 0;
    if (const int rc = openFor("set", args, 3, box, id); rc != kExitOk) return rc;
    const PropertyType type = PropertyTable::typeOf(id);
    // Checked before the value is parsed, so a read-only property is refused whatever text was
    // given.
    if (type == PropertyType::Raw || type == PropertyType::Camera) {
        return Report::error(kExitNothing, label(id) + " cannot be set with zvctl (read-only or a camera command)");
    }
    bool valid = true;
    const auto status = setOne(box, id, args.positional()[2], valid);
    if (!valid) {
        return Report::usage("set", "'" + args.positional()[2] + "' is not a value for " + label(id) +
                                        (type == PropertyType::Struct ? " (give the record as hex bytes)" : ""));
    }
    // A non-zero status is the box refusing the value. The hint to check the range is added only
    // when the box did answer.
    if (!status || *status != 0) {
        return Report::error(kExitNothing, box.problem("setting " + label(id) + " to " + args.positional()[2]) +
                                               (status ? "; 'zvctl get' shows the range" : ""));
    }
    if (args.json()) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "id", id);
        cJSON_AddBoolToObject(o, "ok", true);
        Report::printJson(o);
    } else {
        std::printf("%s set to %s\n", label(id).c_str(), args.positional()[2].c_str());
    }
    return kExitOk;
}

}  // namespace zvctl
