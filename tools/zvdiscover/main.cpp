// zvdiscover: sends a discovery probe and prints every box's identity answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netdiscover/DiscoverWire.h"

namespace {

using netdiscover::DiscoverWire;

// A printf format: the default address fills %s and the default port %u.
const char* kUsage =
    "usage: zvdiscover [ADDRESS] [-p PORT] [-t MILLISECONDS]\n"
    "  Probes ADDRESS (default: %s) on PORT (default: ZV_DISCOVER_PORT or %u) and prints\n"
    "  \"ADDRESS serial=... firmware=... kind=...\" for each box that answers within the time\n"
    "  (default 1000 ms). Exits 1 when no box answered.\n";

#if ZV_PLATFORM_SIM
const char* kDefaultAddress = "127.0.0.1";  // the simulated board answers on loopback
#else
const char* kDefaultAddress = "255.255.255.255";
#endif

struct Options {
    std::string address = kDefaultAddress;
    long port = DiscoverWire::port();
    long timeoutMs = 1000;
};

bool parseNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    // The whole text must be digits in range: "" and "80x" fail, and so does "70000" for a port.
    return *text != '\0' && *end == '\0' && value >= low && value <= high;
}

bool parseOptions(int argc, char** argv, Options& options) {
    bool haveAddress = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // -p and -t each take the next argument as their value; one given last has none and falls
        // through to the failing branch below.
        if ((arg == "-p" || arg == "-t") && i + 1 < argc) {
            const bool ok = arg == "-p" ? parseNumber(argv[++i], 1, 65535, options.port)
                                        : parseNumber(argv[++i], 1, 60000, options.timeoutMs);
            if (!ok) {
                return false;
            }
        } else if (!haveAddress && arg[0] != '-') {
            options.address = arg;
            haveAddress = true;
        } else {
            return false;
        }
    }
    return true;
}

int receiveAnswers(int fd, long timeoutMs) {
    return DiscoverWire::receiveAnswers(fd, timeoutMs, [](const std::string& host, const netdiscover::Identity& id) {
        printf("%s serial=%s firmware=%s kind=%s\n", host.c_str(), DiscoverWire::clean(id.serial).c_str(),
               DiscoverWire::clean(id.firmware).c_str(), DiscoverWire::clean(id.kind).c_str());
        fflush(stdout);
    });
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The address must be a numeric IPv4 address; host names fail here and print the usage.
    if (!parseOptions(argc, argv, options) || inet_pton(AF_INET, options.address.c_str(), &to.sin_addr) != 1) {
        fprintf(stderr, kUsage, kDefaultAddress, DiscoverWire::kDefaultPort);
        return 2;
    }
    to.sin_port = htons(static_cast<uint16_t>(options.port));
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        perror("zvdiscover: socket");
        return 1;
    }
    const std::string probe = DiscoverWire::probe();
    if (::sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0) {
        fprintf(stderr, "zvdiscover: cannot send to %s: %s\n", options.address.c_str(), strerror(errno));
        ::close(fd);
        return 1;
    }
    // Each answer that arrives within the timeout is printed as it comes; the count decides the
    // exit code.
    const int answers = receiveAnswers(fd, options.timeoutMs);
    ::close(fd);
    // Exit 0 when at least one box answered, 1 when none did within the time.
    return answers > 0 ? 0 : 1;
}
