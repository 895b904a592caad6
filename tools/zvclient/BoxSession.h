// A session with one box over the control channel, as an app holds it: connects, gets a paused box
// answering again (discovery probe and retry), and names properties by id or by catalogue name.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zvclient/ControlClient.h"
#include "zvclient/PauseRecovery.h"

namespace zvclient {

class BoxSession {
public:
    static constexpr int kControlPort = 8090;
    // How long one request may wait for a paused box to answer again (a camera's return takes
    // the box a few seconds).
    static constexpr std::chrono::milliseconds kPauseBudget{15000};

    // probePort: the box's discovery port (Discovery::port() when 0).
    explicit BoxSession(uint16_t probePort = 0, std::chrono::milliseconds pauseBudget = kPauseBudget);
    BoxSession(const BoxSession&) = delete;
    BoxSession& operator=(const BoxSession&) = delete;

    // The IPv4 address of a host name or dotted address; empty when it does not resolve.
    static std::string resolve(const std::string& host);

    // Connects to a dotted IPv4 address and makes sure the box answers a heartbeat, probing a
    // paused one; false with problem() saying what the box did (reached() tells whether the
    // connection itself failed).
    bool open(const std::string& address, int port = kControlPort,
              std::chrono::milliseconds connectTimeout = std::chrono::seconds(3));
    // Whether the last open() got a connection, answered or not.
    bool reached() const { return mReached; }
    void close() { mClient.close(); }
    bool connected() const { return mClient.connected(); }
    const std::string& address() const { return mAddress; }
    ControlClient& client() { return mClient; }
    const ControlClient& client() const { return mClient; }

    // A request (one that may run twice) that a paused box is probed for and asked again.
    template <class Op>
    auto ask(Op&& op) {
        return mRecovery.ask(std::forward<Op>(op));
    }
    // Probes the box and waits for a heartbeat answer within the pause budget: the pause probe.
    bool resume();
    // One line on what the box did with the last request, named `what`.
    std::string problem(const std::string& what) const { return mRecovery.problem(what); }
    const PauseRecovery& recovery() const { return mRecovery; }

    // A property id from a catalogue name ("depth-work-mode") or a number ("1043", "0x413").
    static std::optional<uint32_t> propertyId(std::string_view nameOrNumber);

    std::optional<bool> getBool(uint32_t id);
    std::optional<int32_t> getInt(uint32_t id);
    // The status the box answered (0 done, 0xFFFF refused); nothing when it stayed silent.
    std::optional<uint16_t> setBool(uint32_t id, bool value);
    std::optional<uint16_t> setInt(uint32_t id, int32_t value);
    std::optional<std::vector<uint8_t>> getStruct(uint32_t id);
    std::optional<uint16_t> setStruct(uint32_t id, std::span<const uint8_t> record);
    std::optional<std::vector<uint8_t>> readRaw(uint32_t id);
    // The device-information document (JSON). While the box's camera link is up but the document
    // names no camera yet (the box is still taking a returning camera in) it is read again,
    // within the pause budget.
    std::optional<std::string> deviceInfo();
    // A camera command, sent once (a camera command may not be one to repeat); the camera's
    // answer.
    std::optional<Reply> command(uint16_t opcode, uint32_t id, std::span<const uint8_t> value = {});
    // Uploads a firmware image once the box answers (see ControlClient::uploadImage); the final
    // status: 0 when the box took it all, the refusing status, nothing when it stopped answering.
    std::optional<uint16_t> upload(std::span<const uint8_t> image,
                                   const std::function<void(size_t sent, size_t total)>& progress = {},
                                   const std::function<bool()>& cancelled = {});
    // The upgrade status record (1006): status and percentage.
    std::optional<std::pair<int16_t, int16_t>> upgradeStatus();

private:
    ControlClient mClient;
    std::string mAddress;
    bool mReached = false;
    uint16_t mProbePort;
    std::chrono::milliseconds mBudget;
    PauseRecovery mRecovery;
};

}  // namespace zvclient
