// The control-channel connection of a command: resolves the host, connects, gets a paused box
// answering again and explains failures by what the box did.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "PauseRecovery.h"
#include "StreamCatalog.h"
#include "zvclient/ControlClient.h"

namespace zvctl {

class BoxConnection {
public:
    static constexpr int kControlPort = 8090;
    // How long one request may wait for a paused box to answer again (a camera's return takes
    // the box a few seconds).
    static constexpr std::chrono::milliseconds kPauseBudget{15000};

    BoxConnection();
    BoxConnection(const BoxConnection&) = delete;
    BoxConnection& operator=(const BoxConnection&) = delete;

    // The IPv4 address of a host name or dotted address; empty when it does not resolve.
    static std::string resolve(const std::string& host);
    // Sends one discovery probe to the address, which lifts the box's pause.
    static void probe(const std::string& address);

    // Connects to host:port and makes sure the box answers (probing a paused one); on failure
    // prints the one-line error and returns kExitUnreachable (kExitUsage for a host that does
    // not resolve, kExitNothing for a box that stays paused); 0 when connected.
    int open(const std::string& host, int port);
    zvclient::ControlClient& client() { return mClient; }
    const std::string& address() const { return mAddress; }

    // A request that a paused box is probed for and asked again (see PauseRecovery::ask).
    template <class Op>
    auto ask(Op&& op) {
        return mRecovery.ask(std::forward<Op>(op));
    }
    // One line on what the box did with the last request, named `what`.
    std::string problem(const std::string& what) const { return mRecovery.problem(what); }
    const PauseRecovery& recovery() const { return mRecovery; }

    // The device-information document. While the box's camera link is up but the document has
    // no camera yet (the box is still taking a returning camera in) it is read again, within
    // the pause budget.
    std::optional<std::string> deviceInfo();
    std::optional<std::vector<uint8_t>> readRaw(uint32_t id);
    // The stream tables (4033, 4043); false with the problem set when the box did not give them.
    bool readCatalog(StreamCatalog& catalog, std::string& problem);

private:
    zvclient::ControlClient mClient;
    std::string mAddress;
    PauseRecovery mRecovery;
};

}  // namespace zvctl
