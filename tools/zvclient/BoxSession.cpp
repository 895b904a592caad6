// A session with one box over the control channel, as an app holds it.
#include "zvclient/BoxSession.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "protocol/PropertyCatalogue.h"
#include "zvclient/Discovery.h"

namespace zvclient {

namespace {

// How long the first heartbeat may take before the box counts as paused.
constexpr std::chrono::milliseconds kFirstAnswer{800};
// Between reads of a document that names no camera yet.
constexpr std::chrono::milliseconds kCameraPoll{300};

// Whether a device-information document says its camera is missing: its product model is "N/A",
// as the box writes it then.
bool namesNoCamera(std::string_view text) {
    // Only the first occurrence of the quoted key counts, and after whitespace it must be followed
    // by a colon and the quoted value "N/A" exactly. So `"ProductModel" : "N/A"` gives true,
    // `"ProductModel":"X1"` gives false, and a document without the key counts as naming a camera.
    const std::string_view key = "\"ProductModel\"";
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return false;
    size_t i = text.find_first_not_of(" \t\r\n", at + key.size());
    if (i == std::string_view::npos || text[i] != ':') return false;
    i = text.find_first_not_of(" \t\r\n", i + 1);
    return i != std::string_view::npos && text.substr(i, 5) == "\"N/A\"";
}

// Table names are tried first, then the names kept outside the table. An empty name never matches
// an outside-table row, and null means neither list has the name.
const protocol::PropertyRow* namedRow(std::string_view name) {
    if (const protocol::PropertyRow* row = protocol::PropertyCatalogue::findByName(name)) return row;
    for (const protocol::PropertyRow& row : protocol::PropertyCatalogue::namedOutsideTable()) {
        if (!name.empty() && row.name == name) return &row;
    }
    return nullptr;
}

// Restores the client's reply time-out when it goes away.
class ReplyTimeout {
public:
    // The current time-out is saved before the new one is set, so the destructor restores it on
    // every way out of the enclosing scope.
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

// A probe port of 0 becomes Discovery::port(). The probe reads mAddress when it runs, so it
// targets whatever address the last open() stored. mRecovery is declared after mClient, mProbePort
// and mBudget, so those are initialised before it.
BoxSession::BoxSession(uint16_t probePort, std::chrono::milliseconds pauseBudget)
    : mProbePort(probePort == 0 ? Discovery::port() : probePort),
      mBudget(pauseBudget),
      mRecovery(mClient, [this] { Discovery::probe(mAddress, mProbePort); }, pauseBudget) {}

// Only IPv4 stream results are asked for, and the first one is used. An empty host or a failed
// lookup gives an empty string. The unique_ptr frees the result list on every return.
std::string BoxSession::resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text));
    return text;
}

// mAddress is stored before connecting so that the recovery probe aims at it. mReached keeps the
// bare connect result, so open() returning false with reached() true means the heartbeat went
// unanswered even through ask().
bool BoxSession::open(const std::string& address, int port, std::chrono::milliseconds connectTimeout) {
    mAddress = address;
    mReached = mClient.connect(address, port, connectTimeout);
    if (!mReached) {
        return false;
    }
    // A heartbeat changes nothing, so it may go unanswered and be sent again while a paused box
    // is probed.
    ReplyTimeout quick(mClient, kFirstAnswer);
    // The 800 ms reply time-out holds only for this heartbeat and its retries; it is restored when
    // open() returns.
    return ask([](ControlClient& c) { return c.heartbeat(); }).has_value();
}

// Fails at once without a connection; otherwise recovery gets a deadline one pause budget from
// now.
bool BoxSession::resume() {
    return mClient.connected() && mRecovery.recover(PauseRecovery::Clock::now() + mBudget);
}

// A catalogue name wins over a numeric reading. Base 0 takes "1043" as decimal, "0x413" as hex and
// a leading 0 as octal. Empty text, a leading minus, trailing characters and values above
// UINT32_MAX are refused, so "-1" (which strtoull would wrap) and "12abc" give nothing.
std::optional<uint32_t> BoxSession::propertyId(std::string_view nameOrNumber) {
    if (const protocol::PropertyRow* row = namedRow(nameOrNumber)) {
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

// Only the first of the five range slots is used, true when its low byte is nonzero. getInt takes
// the same slot whole, so 0xFFFFFFFF reads as -1.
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

// The text is returned as read when the read fails, when it names a camera, or when the budget is
// spent. Otherwise it is read again every 300 ms, but only while the second link state is 1. Any
// other state, or an unanswered link-state read, returns the "N/A" document.
std::optional<std::string> BoxSession::deviceInfo() {
    const auto deadline = PauseRecovery::Clock::now() + mBudget;
    for (;;) {
        auto text = ask([](ControlClient& c) { return c.deviceInfo(); });
        if (!text || !namesNoCamera(*text) || PauseRecovery::Clock::now() >= deadline) return text;
        const auto links = ask([](ControlClient& c) { return c.linkStates(); });
        if (!links || links->second != 1) return text;
        std::this_thread::sleep_for(kCameraPoll);
    }
}

// Goes straight to the client, bypassing ask(), so a silent box is neither probed nor asked again.
std::optional<Reply> BoxSession::command(uint16_t opcode, uint32_t id, std::span<const uint8_t> value) {
    return mClient.command(opcode, id, value);
}

// Only this heartbeat goes through ask(). uploadImage is called directly, so none of its packets
// is retried.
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
