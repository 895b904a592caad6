// zvctl discover: probes for boxes and lists every identity answer.
#include <chrono>
#include <cjson/cJSON.h>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "Report.h"
#include "zvclient/Discovery.h"

namespace zvctl {

namespace {

using zvclient::DiscoveredBox;
using zvclient::Discovery;

#if ZV_PLATFORM_SIM
const char* kDefaultAddress = "127.0.0.1";  // the simulated board answers on loopback
#else
// Without an ADDRESS argument the probe goes to the limited broadcast address, so any box on the
// local segment may answer; an ADDRESS narrows the probe to one host.
const char* kDefaultAddress = "255.255.255.255";
#endif

// Plain output is one line per answer, in the order find returned them; with json the same four
// fields per answer go into one array, printed as a single document.
void print(const std::vector<DiscoveredBox>& answers, bool json) {
    if (!json) {
        for (const DiscoveredBox& a : answers) {
            std::printf("%s serial=%s firmware=%s kind=%s\n", a.address.c_str(), a.serial.c_str(), a.firmware.c_str(),
                        a.kind.c_str());
        }
        return;
    }
    cJSON* list = cJSON_CreateArray();
    for (const DiscoveredBox& a : answers) {
        cJSON* box = cJSON_CreateObject();
        cJSON_AddStringToObject(box, "address", a.address.c_str());
        cJSON_AddStringToObject(box, "serial", a.serial.c_str());
        cJSON_AddStringToObject(box, "firmware", a.firmware.c_str());
        cJSON_AddStringToObject(box, "kind", a.kind.c_str());
        cJSON_AddItemToArray(list, box);
    }
    Report::printJson(list);
}

}  // namespace

// Parses options, probes once and maps the outcome to exit codes: usage for bad options or a
// non-IPv4 address, kExitUnreachable when find reports an error, kExitNothing when no box answered
// in time.
int runDiscover(const CliArgs& args) {
    long timeoutMs = 1000;
    long port = Discovery::port();
    // -t defaults to 1000 ms and must be 1..60000; -p defaults to the discovery port and must be
    // 1..65535, so the uint16_t cast below loses nothing.
    if (!args.number("-t", 1, 60000, timeoutMs) || !args.number("-p", 1, 65535, port) || args.positional().size() > 1) {
        return Report::usage("discover", "expected [ADDRESS] [-t MS] [-p PORT]");
    }
    const std::string address = args.positional().empty() ? kDefaultAddress : args.positional()[0];
    if (!Discovery::validAddress(address)) {
        return Report::usage("discover", "'" + address + "' is not an IPv4 address");
    }
    std::string error;
    const std::vector<DiscoveredBox> answers =
        Discovery::find(address, static_cast<uint16_t>(port), std::chrono::milliseconds(timeoutMs), &error);
    // The error is checked before the answers, so a failed probe is reported as unreachable rather
    // than as no answer.
    if (!error.empty()) {
        return Report::error(kExitUnreachable, error + "; check the network");
    }
    // Printed before the empty check, so a JSON reader gets an empty array even when the command
    // then exits with kExitNothing.
    print(answers, args.json());
    if (answers.empty()) {
        return Report::error(kExitNothing, "no box answered within " + std::to_string(timeoutMs) +
                                               " ms; check the box is on and on this network, or raise -t");
    }
    return kExitOk;
}

}  // namespace zvctl
