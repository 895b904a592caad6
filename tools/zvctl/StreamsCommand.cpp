// zvctl streams: the box's RTSP URLs, built from its tables and each checked with DESCRIBE.
#include <cjson/cJSON.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "Report.h"
#include "RtspDescribe.h"
#include "SessionOpener.h"
#include "StreamCatalog.h"

namespace zvctl {

namespace {

// One probed URL with the DESCRIBE status it got.
struct Checked {
    std::string url;
    int status = 0;
};

// 0 and negative statuses are the describer's own outcomes, not RTSP codes.
std::string meaning(int status) {
    if (status == 200) return "ok";
    if (status == 0) return "port unreachable";
    if (status < 0) return "no RTSP answer";
    return "RTSP " + std::to_string(status);
}

// Without --all only the streams that answered 200 are shown, in text and JSON alike.
void print(const std::vector<Checked>& checked, bool all, bool json) {
    cJSON* list = json ? cJSON_CreateArray() : nullptr;
    for (const Checked& c : checked) {
        if (!all && c.status != 200) continue;
        if (json) {
            cJSON* o = cJSON_CreateObject();
            cJSON_AddStringToObject(o, "url", c.url.c_str());
            cJSON_AddNumberToObject(o, "status", c.status);
            cJSON_AddItemToArray(list, o);
        } else {
            std::printf("%-58s %s\n", c.url.c_str(), meaning(c.status).c_str());
        }
    }
    if (json) Report::printJson(list);
}

}  // namespace

int runStreams(const CliArgs& args) {
    long port = zvclient::BoxSession::kControlPort;
    if (!args.number("-p", 1, 65535, port) || args.positional().size() != 1) {
        return Report::usage("streams", "expected HOST [-p PORT]");
    }
    zvclient::BoxSession box;
    // A failed open has already printed its error, so its exit code is passed on unchanged.
    if (const int rc = SessionOpener::open(box, args.positional()[0], static_cast<int>(port)); rc != kExitOk) return rc;
    StreamCatalog catalog;
    if (std::string problem; !catalog.read(box, problem)) return Report::error(kExitNothing, problem);
    // The control connection is not used again after the tables are read.
    box.client().close();
    std::vector<Checked> checked;
    size_t served = 0;
    // The guessed, unlisted variants are probed too, so only DESCRIBE decides what is shown as
    // served.
    for (const StreamEntry& s : catalog.candidates()) {
        const std::string url = s.url(box.address());
        checked.push_back({url, RtspDescribe::status(url)});
        served += checked.back().status == 200 ? 1 : 0;
    }
    print(checked, args.has("--all"), args.json());
    // The list is printed first, so with --all the failures are visible before the error.
    if (served == 0) {
        return Report::error(kExitNothing, "no stream answered DESCRIBE; try 'zvctl streams " + args.positional()[0] +
                                               " --all' to see why");
    }
    return kExitOk;
}

}  // namespace zvctl
