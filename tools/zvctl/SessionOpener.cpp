// Opens a command's control-channel session and explains a failure by what the box did.
#include "SessionOpener.h"

#include "Report.h"

namespace zvctl {

// Maps each way of failing to an exit code. An unresolvable host is a usage error. No connection,
// or the box closing it, counts as unreachable. Any other failure after connecting counts as
// nothing.
int SessionOpener::open(zvclient::BoxSession& box, const std::string& host, int port) {
    const std::string address = zvclient::BoxSession::resolve(host);
    if (address.empty()) {
        return Report::error(kExitUsage, "cannot resolve host '" + host + "'; give an IPv4 address or a known name");
    }
    const std::string where = address + ":" + std::to_string(port);
    if (box.open(address, port)) return kExitOk;
    if (!box.reached()) {
        return Report::error(kExitUnreachable, "cannot reach the control channel at " + where +
                                                   "; check the address, the port (-p) and that the box is on");
    }
    // The connection was made, so only a close by the box is treated as unreachable; any other
    // outcome is a refusal.
    const bool closed = box.client().lastOutcome() == zvclient::CallOutcome::Closed;
    return Report::error(closed ? kExitUnreachable : kExitNothing,
                         box.problem("a heartbeat") + " (control channel " + where + ")");
}

}  // namespace zvctl
