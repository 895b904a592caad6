// Which streams a client plays at once: at most one per stream kind, because the box lets one
// connection claim each kind.
#include "StreamSelection.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "zvclient/StreamKindTable.h"

namespace zvctl {

namespace {

bool knownKind(const std::string& kind) { return zvclient::StreamKindTable::byName(kind) != nullptr; }

// A whole decimal number in 1..99999.
bool dimension(const std::string& text, uint32_t& out) {
    const auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), digit)) return false;
    out = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return out > 0;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// The first served candidate of kind; false when none is.
bool firstServed(const std::vector<StreamEntry>& candidates, const std::string& kind,
                 const StreamSelection::Describe& describe, StreamEntry& out) {
    for (const StreamEntry& s : candidates) {
        if (s.kind == kind && describe(s) == 200) {
            out = s;
            return true;
        }
    }
    return false;
}

// A named stream goes to the port the box's tables give its kind, else to the usual one.
int portFor(const std::vector<StreamEntry>& candidates, const std::string& kind) {
    for (const StreamEntry& s : candidates) {
        if (s.kind == kind) return s.port;
    }
    const zvclient::StreamKindRow* row = zvclient::StreamKindTable::byName(kind);
    return row != nullptr ? row->defaultPort : 0;
}

}  // namespace

bool StreamSelection::parseName(const std::string& text, StreamEntry& s) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    std::vector<std::string> fields;
    std::stringstream in(text.substr(slash + 1));
    for (std::string field; std::getline(in, field, '_');) fields.push_back(field);
    if (fields.size() != 4 || !dimension(fields[0], s.width) || !dimension(fields[1], s.height) ||
        !dimension(fields[2], s.fps) || fields[3].empty()) {
        return false;
    }
    s.kind = text.substr(0, slash);
    s.codec = fields[3];
    return knownKind(s.kind);
}

bool StreamSelection::choose(const std::vector<StreamEntry>& candidates, const std::string& requests,
                             const Describe& describe, std::vector<StreamEntry>& chosen, std::string& error) {
    chosen.clear();
    const std::vector<std::string> requested = split(requests);
    std::vector<std::string> wanted = requested;
    if (requested.empty()) {
        for (const StreamEntry& s : candidates) {
            if (std::find(wanted.begin(), wanted.end(), s.kind) == wanted.end()) wanted.push_back(s.kind);
        }
    }
    std::set<std::string> kinds;
    for (const std::string& w : wanted) {
        StreamEntry s;
        if (w.find('/') != std::string::npos) {
            if (!parseName(w, s)) {
                error = "'" + w + "' is not a stream name like depth/640_400_30_y16";
                return false;
            }
            s.port = portFor(candidates, s.kind);
            s.listed = false;
        } else if (!knownKind(w)) {
            error = "unknown stream kind '" + w + "' (color, depth, ir, ir_l, ir_r)";
            return false;
        } else if (!firstServed(candidates, w, describe, s)) {
            // Asked for by name, a kind with nothing served is an error; in the default set it is
            // only left out.
            if (requested.empty()) continue;
            error = "the box serves no " + w + " stream";
            return false;
        }
        if (!kinds.insert(s.kind).second) {
            error = "two " + s.kind + " streams: the box lets one connection claim each kind";
            return false;
        }
        chosen.push_back(s);
    }
    return true;
}

}  // namespace zvctl
