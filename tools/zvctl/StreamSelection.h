// Which streams a client plays at once: at most one per stream kind, because the box lets one
// connection claim each kind.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "StreamCatalog.h"

namespace zvctl {

class StreamSelection {
public:
    // The RTSP status a DESCRIBE of the stream gets (200 when it is served).
    using Describe = std::function<int(const StreamEntry& stream)>;

    // Without requests: per kind, in the catalog's order, the first candidate that is served.
    // requests: comma-separated kinds ("depth": its first served stream) or stream names
    // ("depth/640_400_30_y16", taken as given, on the catalog's port of its kind or the default
    // one). False with error set for an unknown kind, a malformed name or two of one kind.
    static bool choose(const std::vector<StreamEntry>& candidates, const std::string& requests,
                       const Describe& describe, std::vector<StreamEntry>& chosen, std::string& error);

    // A stream name kind/WIDTH_HEIGHT_FPS_CODEC; false when text is not one.
    static bool parseName(const std::string& text, StreamEntry& stream);
};

}  // namespace zvctl
