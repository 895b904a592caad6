// The discovery wire format (UDP, ASCII).
#include "netdiscover/DiscoverWire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace netdiscover {

namespace {

// First line of every answer; parseAnswer requires it exactly.
const char* kAnswerHeader = "ZVDISCOVER 1 IDENTITY";

}  // namespace

// strtol must consume the whole text, so "18090x" or "-1" fall back to kDefaultPort, while "0" is
// kept and means any free port.
uint16_t DiscoverWire::port() {
    const char* text = std::getenv("ZV_DISCOVER_PORT");
    if (text == nullptr || *text == '\0') {
        return kDefaultPort;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (*end == '\0' && value >= 0 && value <= 65535) ? static_cast<uint16_t>(value) : kDefaultPort;
}

std::string DiscoverWire::probe() {
    return kProbe;
}

// Accepts exactly the probe text, with or without one trailing newline; e.g. 19 bytes ending in
// "\n" are checked as the 18-byte text.
bool DiscoverWire::isProbe(const char* data, size_t len) {
    const size_t probeLen = strlen(kProbe);
    if (len == probeLen + 1 && data[probeLen] == '\n') {
        --len;
    }
    return len == probeLen && memcmp(data, kProbe, probeLen) == 0;
}

// The value is cut to kMaxValue first; then every byte outside space to tilde, including bytes of
// 0x80 and up (negative where char is signed), becomes '?', so a newline can never end a value
// early.
std::string DiscoverWire::clean(const std::string& value) {
    std::string out = value.substr(0, kMaxValue);
    for (char& c : out) {
        if (c < 0x20 || c > 0x7e) {
            c = '?';
        }
    }
    return out;
}

std::string DiscoverWire::answer(const Identity& identity) {
    return std::string(kAnswerHeader) + "\nserial=" + clean(identity.serial) + "\nfirmware=" +
           clean(identity.firmware) + "\nkind=" + clean(identity.kind) + "\n";
}

// Each line after the header splits at its first '='; serial, firmware and kind count only when an
// '=' is present, other keys and lines are skipped, and the result is true only when the count is
// exactly three.
bool DiscoverWire::parseAnswer(const std::string& datagram, Identity& identity) {
    std::istringstream in(datagram);
    std::string line;
    if (!std::getline(in, line) || line != kAnswerHeader) {
        return false;
    }
    int fields = 0;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        std::string* target = key == "serial" ? &identity.serial
                              : key == "firmware" ? &identity.firmware
                              : key == "kind" ? &identity.kind
                                              : nullptr;
        if (target != nullptr && eq != std::string::npos) {
            *target = value;
            ++fields;
        }
    }
    return fields == 3;
}

int DiscoverWire::receiveAnswers(int fd, long timeoutMs,
                                 const std::function<void(const std::string&, const Identity&)>& onAnswer) {
    int answers = 0;
    // One deadline covers the whole wait; each poll gets only the time still left, so answers
    // arriving steadily cannot stretch it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // Returns on timeout, on a poll error, or when no time is left.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return answers;
        }
        std::array<char, kMaxAnswer> buf{};
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        Identity identity;
        // Datagrams that fail to parse are skipped without counting; one longer than kMaxAnswer is
        // read cut to that length.
        if (n > 0 && parseAnswer(std::string(buf.data(), static_cast<size_t>(n)), identity)) {
            char host[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, host, sizeof(host));
            onAnswer(host, identity);
            ++answers;
        }
    }
}

}  // namespace netdiscover
