// A session with one box over the control channel, as an app holds it.
#include "zvclient/BoxSession.h"

#include <cstdlib>

#include "protocol/PropertyCatalogue.h"
#include "zvclient/Discovery.h"

namespace zvclient {

namespace {

// How long the first heartbeat may take before the box counts as paused.
constexpr std::chrono::milliseconds kFirstAnswer{800};

// Restores the client's reply time-out when it goes away.
class ReplyTimeout {
public:
    ReplyTimeout(ControlClient& client, std::chrono::milliseconds timeout) : mClient(client), mSaved(client.replyTimeout()) {
        mClient.setReplyTimeout(timeout);
    }
    ~ReplyTimeout() { mClient.setReplyTimeout(mSaved); }
    ReplyTimeout(const ReplyTimeout&) = delete;
    ReplyTimeout& operator=(const ReplyTimeout&) = delete;

private:
    ControlClient& mClient;
    std::chrono::milliseconds mSaved;
};

}  // namespace

BoxSession::BoxSession(uint16_t probePort, std::chrono::milliseconds pauseBudget)
    : mProbePort(probePort == 0 ? Discovery::port() : probePort),
      mBudget(pauseBudget),
      mRecovery(mClient, [this] { Discovery::probe(mAddress, mProbePort); }, pauseBudget) {}

bool BoxSession::open(const std::string& address, int port, std::chrono::milliseconds connectTimeout) {
    mAddress = address;
    if (!mClient.connect(address, port, connectTimeout)) {
        return false;
    }
    // A heartbeat changes nothing, so it may go unanswered and be sent again while a paused box
    // is probed.
    ReplyTimeout quick(mClient, kFirstAnswer);
    return ask([](ControlClient& c) { return c.heartbeat(); }).has_value();
}

bool BoxSession::resume() {
    return mClient.connected() && mRecovery.recover(PauseRecovery::Clock::now() + mBudget);
}

std::optional<uint32_t> BoxSession::propertyId(std::string_view nameOrNumber) {
    if (const protocol::PropertyRow* row = protocol::PropertyCatalogue::findByName(nameOrNumber)) {
        return row->id;
    }
    const std::string text(nameOrNumber);
    char* end = nullptr;
    const unsigned long long id = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end != '\0' || id > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(id);
}

std::optional<bool> BoxSession::getBool(uint32_t id) {
    const auto range = ask([id](ControlClient& c) { return c.getRange(id); });
    return range ? std::optional<bool>(((*range)[0] & 0xFF) != 0) : std::nullopt;
}

std::optional<int32_t> BoxSession::getInt(uint32_t id) {
    const auto range = ask([id](ControlClient& c) { return c.getRange(id); });
    return range ? std::optional<int32_t>(static_cast<int32_t>((*range)[0])) : std::nullopt;
}

std::optional<uint16_t> BoxSession::setBool(uint32_t id, bool value) {
    return ask([&](ControlClient& c) { return c.setBool(id, value); });
}

std::optional<uint16_t> BoxSession::setInt(uint32_t id, int32_t value) {
    return ask([&](ControlClient& c) { return c.setInt(id, value); });
}

std::optional<std::vector<uint8_t>> BoxSession::getStruct(uint32_t id) {
    return ask([id](ControlClient& c) { return c.getStruct(id); });
}

std::optional<uint16_t> BoxSession::setStruct(uint32_t id, std::span<const uint8_t> record) {
    return ask([&](ControlClient& c) { return c.setStruct(id, record); });
}

std::optional<std::vector<uint8_t>> BoxSession::readRaw(uint32_t id) {
    return ask([id](ControlClient& c) { return c.readRaw(id); });
}

std::optional<std::string> BoxSession::deviceInfo() {
    return ask([](ControlClient& c) { return c.deviceInfo(); });
}

std::optional<Reply> BoxSession::command(uint16_t opcode, uint32_t id, std::span<const uint8_t> value) {
    return mClient.command(opcode, id, value);
}

std::optional<uint16_t> BoxSession::upload(std::span<const uint8_t> image,
                                           const std::function<void(size_t, size_t)>& progress,
                                           const std::function<bool()>& cancelled) {
    // The upload itself must not be repeated half-way, so the pause is dealt with before it.
    if (!ask([](ControlClient& c) { return c.heartbeat(); })) {
        return std::nullopt;
    }
    return mClient.uploadImage(image, progress, cancelled);
}

std::optional<std::pair<int16_t, int16_t>> BoxSession::upgradeStatus() {
    return ask([](ControlClient& c) { return c.upgradeStatus(); });
}

}  // namespace zvclient
