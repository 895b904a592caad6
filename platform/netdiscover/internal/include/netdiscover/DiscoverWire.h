// The discovery wire format (UDP, ASCII).
//
// Probe, client to box: exactly "ZVDISCOVER 1 PROBE", optionally followed by "\n"; at most
// kMaxProbe bytes. Anything else is ignored.
// Answer, box to the probe's source address and port:
//   "ZVDISCOVER 1 IDENTITY\nserial=<text>\nfirmware=<text>\nkind=<text>\n"
// Values are printable ASCII without "\n", at most kMaxValue characters each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace netdiscover {

struct Identity {
    std::string serial;
    std::string firmware;
    std::string kind;
};

class DiscoverWire {
public:
    static constexpr uint16_t kDefaultPort = 18090;
    static constexpr size_t kMaxProbe = 64;
    static constexpr size_t kMaxValue = 64;
    static constexpr size_t kMaxAnswer = 512;
    static constexpr const char* kProbe = "ZVDISCOVER 1 PROBE";

    // The UDP port: ZV_DISCOVER_PORT when set to a number 0-65535 (0: any free port), else
    // kDefaultPort.
    static uint16_t port();
    static std::string probe();
    static bool isProbe(const char* data, size_t len);
    // Values are cleaned (non-printable characters become '?') and cut to kMaxValue.
    static std::string answer(const Identity& identity);
    static bool parseAnswer(const std::string& datagram, Identity& identity);
    static std::string clean(const std::string& value);

    // Reads identity answers from a UDP socket until timeoutMs has passed; onAnswer gets the
    // sender's dotted address and the identity of each well-formed one. Their count.
    static int receiveAnswers(int fd, long timeoutMs,
                              const std::function<void(const std::string& address, const Identity& identity)>& onAnswer);
};

}  // namespace netdiscover
