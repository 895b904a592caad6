// zvctl monitor: one refreshing screen: control round trip, link state, key flag, served streams.
#include <cjson/cJSON.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BoxConnection.h"
#include "Commands.h"
#include "Report.h"
#include "RtspDescribe.h"
#include "StopSignal.h"
#include "StreamCatalog.h"

namespace zvctl {

namespace {

using Clock = std::chrono::steady_clock;

struct Snapshot {
    double roundTripMs = 0;
    int linkPrevious = -1;
    int linkNow = -1;
    int keyFlag = -1;
    std::vector<std::string> served;
    size_t checked = 0;
};

bool take(BoxConnection& box, const StreamCatalog& catalog, Snapshot& s) {
    const auto begin = Clock::now();
    if (!box.client().heartbeat()) return false;
    s.roundTripMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    if (const auto link = box.client().getStruct(1067); link && link->size() >= 8) {
        s.linkPrevious = static_cast<int32_t>(zvclient::ControlFrame::le32(*link, 0));
        s.linkNow = static_cast<int32_t>(zvclient::ControlFrame::le32(*link, 4));
    }
    if (const auto key = box.client().getRange(146)) s.keyFlag = static_cast<int>((*key)[0] & 0xFF);
    for (const StreamEntry& e : catalog.candidates()) {
        ++s.checked;
        if (RtspDescribe::status(e.url(box.address())) == 200) s.served.push_back(e.name());
    }
    return true;
}

void show(const Snapshot& s, const std::string& address, bool json) {
    if (json) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "roundTripMs", s.roundTripMs);
        cJSON_AddNumberToObject(o, "linkPrevious", s.linkPrevious);
        cJSON_AddNumberToObject(o, "linkNow", s.linkNow);
        cJSON_AddNumberToObject(o, "keyFlag", s.keyFlag);
        cJSON* served = cJSON_AddArrayToObject(o, "streams");
        for (const std::string& name : s.served) cJSON_AddItemToArray(served, cJSON_CreateString(name.c_str()));
        Report::printJson(o);
        return;
    }
    if (isatty(STDOUT_FILENO)) std::printf("\x1b[H\x1b[2J");
    std::printf("box %s   heartbeat %.1f ms   camera link %d -> %d   key flag %d\n", address.c_str(), s.roundTripMs,
                s.linkPrevious, s.linkNow, s.keyFlag);
    std::printf("streams answering DESCRIBE: %zu of %zu\n", s.served.size(), s.checked);
    for (const std::string& name : s.served) std::printf("  %s\n", name.c_str());
    std::fflush(stdout);
}

// Sleeps in short steps so Ctrl-C is seen at once.
void pause(const StopSignal& stop, long seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!stop.requested() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

int runMonitor(const CliArgs& args) {
    long port = BoxConnection::kControlPort, interval = 2, count = 0;
    if (!args.number("-p", 1, 65535, port) || !args.number("-i", 1, 3600, interval) ||
        !args.number("-c", 1, 1000000, count) || args.positional().size() != 1) {
        return Report::usage("monitor", "expected HOST [-p PORT] [-i SECONDS] [-c COUNT]");
    }
    BoxConnection box;
    if (const int rc = box.open(args.positional()[0], static_cast<int>(port)); rc != kExitOk) return rc;
    StreamCatalog catalog;
    catalog.read(box.client());  // without tables the screen shows no streams
    StopSignal stop;
    for (long shown = 0; !stop.requested() && (count == 0 || shown < count); ++shown) {
        Snapshot s;
        if (!take(box, catalog, s)) {
            return Report::error(kExitUnreachable, "the box stopped answering heartbeats; check it with 'zvctl info'");
        }
        show(s, box.address(), args.json());
        if (count == 0 || shown + 1 < count) pause(stop, interval);
    }
    return kExitOk;
}

}  // namespace zvctl
