// Opens a command's control-channel session with the box named on the command line, and says in
// one line what went wrong when it cannot.
#pragma once

#include <string>

#include "zvclient/BoxSession.h"

namespace zvctl {

class SessionOpener {
public:
    // Resolves host, connects to its port and makes sure the box answers (probing a paused one).
    // 0 when open; otherwise prints the error and returns kExitUsage (host does not resolve),
    // kExitUnreachable (no connection, or the box closed it) or kExitNothing (the box stayed
    // silent).
    static int open(zvclient::BoxSession& box, const std::string& host, int port);
};

}  // namespace zvctl
