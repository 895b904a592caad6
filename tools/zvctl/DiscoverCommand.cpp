// zvctl discover: probes for boxes and lists every identity answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cjson/cJSON.h>
#include <cstdio>
#include <string>
#include <vector>

#include "BoxConnection.h"
#include "Commands.h"
#include "Report.h"
#include "board/UniqueFd.h"
#include "netdiscover/DiscoverWire.h"

namespace zvctl {

namespace {

using netdiscover::DiscoverWire;

struct Answer {
    std::string address;
    netdiscover::Identity identity;
};

#if ZV_PLATFORM_SIM
const char* kDefaultAddress = "127.0.0.1";  // the simulated board answers on loopback
#else
const char* kDefaultAddress = "255.255.255.255";
#endif

std::vector<Answer> collect(int fd, long timeoutMs) {
    std::vector<Answer> answers;
    DiscoverWire::receiveAnswers(fd, timeoutMs, [&](const std::string& address, const netdiscover::Identity& id) {
        answers.push_back({address, id});
    });
    return answers;
}

void print(const std::vector<Answer>& answers, bool json) {
    if (!json) {
        for (const Answer& a : answers) {
            std::printf("%s serial=%s firmware=%s kind=%s\n", a.address.c_str(),
                        DiscoverWire::clean(a.identity.serial).c_str(),
                        DiscoverWire::clean(a.identity.firmware).c_str(),
                        DiscoverWire::clean(a.identity.kind).c_str());
        }
        return;
    }
    cJSON* list = cJSON_CreateArray();
    for (const Answer& a : answers) {
        cJSON* box = cJSON_CreateObject();
        cJSON_AddStringToObject(box, "address", a.address.c_str());
        cJSON_AddStringToObject(box, "serial", DiscoverWire::clean(a.identity.serial).c_str());
        cJSON_AddStringToObject(box, "firmware", DiscoverWire::clean(a.identity.firmware).c_str());
        cJSON_AddStringToObject(box, "kind", DiscoverWire::clean(a.identity.kind).c_str());
        cJSON_AddItemToArray(list, box);
    }
    Report::printJson(list);
}

}  // namespace

int runDiscover(const CliArgs& args) {
    long timeoutMs = 1000;
    long port = DiscoverWire::port();
    if (!args.number("-t", 1, 60000, timeoutMs) || !args.number("-p", 1, 65535, port) || args.positional().size() > 1) {
        return Report::usage("discover", "expected [ADDRESS] [-t MS] [-p PORT]");
    }
    const std::string address = args.positional().empty() ? kDefaultAddress : args.positional()[0];
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
        return Report::usage("discover", "'" + address + "' is not an IPv4 address");
    }
    board::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    if (!fd.valid() || ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        return Report::error(kExitUnreachable, "cannot open a UDP socket for the probe");
    }
    const std::string probe = DiscoverWire::probe();
    if (::sendto(fd.get(), probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0) {
        return Report::error(kExitUnreachable, "cannot send the probe to " + address + "; check the network");
    }
    const std::vector<Answer> answers = collect(fd.get(), timeoutMs);
    print(answers, args.json());
    if (answers.empty()) {
        return Report::error(kExitNothing, "no box answered within " + std::to_string(timeoutMs) +
                                               " ms; check the box is on and on this network, or raise -t");
    }
    return kExitOk;
}

}  // namespace zvctl
