// The control-channel connection of a command: resolves the host, connects, gets a paused box
// answering again and explains failures by what the box did.
#include "BoxConnection.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <thread>

#include "Report.h"
#include "zvclient/Discovery.h"

namespace zvctl {

namespace {

// How long the first heartbeat may take before the box counts as paused.
constexpr std::chrono::milliseconds kFirstAnswer{800};
constexpr std::chrono::milliseconds kReplyTimeout{3000};
// Between reads of a document that has no camera yet.
constexpr std::chrono::milliseconds kCameraPoll{300};

// Whether a device-information document names no camera ("N/A", as the box writes it then).
bool namesNoCamera(const std::string& text) {
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_Parse(text.c_str()), cJSON_Delete);
    const cJSON* model =
        cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(doc.get(), "ExtensionInfo"), "ProductModel");
    return cJSON_IsString(model) && std::string(model->valuestring) == "N/A";
}

}  // namespace

BoxConnection::BoxConnection() : mRecovery(mClient, [this] { probe(mAddress); }, kPauseBudget) {}

std::string BoxConnection::resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text));
    ::freeaddrinfo(found);
    return text;
}

void BoxConnection::probe(const std::string& address) {
    zvclient::Discovery::probe(address, zvclient::Discovery::port());
}

int BoxConnection::open(const std::string& host, int port) {
    mAddress = resolve(host);
    if (mAddress.empty()) {
        return Report::error(kExitUsage, "cannot resolve host '" + host + "'; give an IPv4 address or a known name");
    }
    const std::string where = mAddress + ":" + std::to_string(port);
    if (!mClient.connect(mAddress, port)) {
        return Report::error(kExitUnreachable, "cannot reach the control channel at " + where +
                                                   "; check the address, the port (-p) and that the box is on");
    }
    // A heartbeat changes nothing a command cares about, so it may go unanswered and be sent
    // again while a paused box is probed.
    mClient.setReplyTimeout(kFirstAnswer);
    const bool answered = ask([](zvclient::ControlClient& c) { return c.heartbeat(); }).has_value();
    mClient.setReplyTimeout(kReplyTimeout);
    if (!answered) {
        return Report::error(mClient.lastOutcome() == zvclient::CallOutcome::Closed ? kExitUnreachable : kExitNothing,
                             problem("a heartbeat") + " (control channel " + where + ")");
    }
    return kExitOk;
}

std::optional<std::string> BoxConnection::deviceInfo() {
    const auto deadline = PauseRecovery::Clock::now() + kPauseBudget;
    for (;;) {
        auto text = ask([](zvclient::ControlClient& c) { return c.deviceInfo(); });
        if (!text || !namesNoCamera(*text) || PauseRecovery::Clock::now() >= deadline) return text;
        const auto links = ask([](zvclient::ControlClient& c) { return c.linkStates(); });
        if (!links || links->second != 1) return text;
        std::this_thread::sleep_for(kCameraPoll);
    }
}

std::optional<std::vector<uint8_t>> BoxConnection::readRaw(uint32_t id) {
    return ask([id](zvclient::ControlClient& c) { return c.readRaw(id); });
}

bool BoxConnection::readCatalog(StreamCatalog& catalog, std::string& problem) {
    const auto profiles = readRaw(StreamCatalog::kProfileTable);
    if (!profiles) {
        problem = this->problem("the stream profile table (4033)");
        return false;
    }
    const auto ports = readRaw(StreamCatalog::kPortTable);
    if (!ports) {
        problem = this->problem("the stream port table (4043)");
        return false;
    }
    if (!catalog.parse(*profiles, *ports)) {
        problem = "the box's port table (4043) lists no RTSP port";
        return false;
    }
    return true;
}

}  // namespace zvctl
