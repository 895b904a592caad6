// zvctl view: a window that shows streams live, each with its frame rate and the age of the
// shown frame.
#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "Report.h"
#include "RtspDescribe.h"
#include "SessionOpener.h"
#include "StopSignal.h"
#include "StreamSelection.h"
#include "VideoWindow.h"
#include "ViewCanvas.h"
#include "ViewStream.h"

namespace zvctl {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kTick{66};  // about 15 pictures a second
constexpr std::chrono::seconds kReportEvery{1};
// Shown without STREAM arguments, when the box serves them.
const std::vector<std::string> kDefaultKinds{"depth", "ir", "color"};

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", value);
    return text;
}

std::string caption(ViewStream& s, Clock::time_point now) {
    const int64_t age = s.ageMs(now);
    return s.stream().name() + "  " + oneDecimal(s.fps(now)) + " fps  " +
           (age < 0 ? std::string("no frame yet") : "age " + std::to_string(age) + " ms");
}

void report(std::vector<std::unique_ptr<ViewStream>>& streams, Clock::time_point now, bool json) {
    if (json) {
        cJSON* o = cJSON_CreateObject();
        cJSON* list = cJSON_AddArrayToObject(o, "streams");
        for (auto& s : streams) {
            cJSON* row = cJSON_CreateObject();
            cJSON_AddStringToObject(row, "name", s->stream().name().c_str());
            cJSON_AddNumberToObject(row, "fps", s->fps(now));
            cJSON_AddNumberToObject(row, "ageMs", static_cast<double>(s->ageMs(now)));
            cJSON_AddStringToObject(row, "status", s->status().c_str());
            cJSON_AddItemToArray(list, row);
        }
        Report::printJson(o);
        return;
    }
    for (auto& s : streams) {
        std::printf("%s%s%s\n", caption(*s, now).c_str(), s->status().empty() ? "" : "  ", s->status().c_str());
    }
    std::fflush(stdout);
}

// The streams to show: the ones asked for, else the default kinds the box serves.
bool chooseStreams(zvclient::BoxSession& box, const std::vector<std::string>& asked, std::vector<StreamEntry>& chosen,
                   std::string& problem) {
    StreamCatalog catalog;
    std::string noTables;
    catalog.read(box, noTables);  // without tables only full stream names can be shown
    std::vector<StreamEntry> candidates = catalog.candidates();
    std::string requests;
    for (const std::string& a : asked) requests += (requests.empty() ? "" : ",") + a;
    if (asked.empty()) {
        std::erase_if(candidates, [](const StreamEntry& e) {
            return std::find(kDefaultKinds.begin(), kDefaultKinds.end(), e.kind) == kDefaultKinds.end();
        });
        std::stable_sort(candidates.begin(), candidates.end(), [](const StreamEntry& a, const StreamEntry& b) {
            return std::find(kDefaultKinds.begin(), kDefaultKinds.end(), a.kind) <
                   std::find(kDefaultKinds.begin(), kDefaultKinds.end(), b.kind);
        });
    }
    const auto describe = [&](const StreamEntry& e) { return RtspDescribe::status(e.url(box.address())); };
    if (!StreamSelection::choose(candidates, requests, describe, chosen, problem)) return false;
    if (chosen.empty()) problem = noTables.empty() ? "the box serves none of depth, ir and color" : noTables;
    return !chosen.empty();
}

// Shows the streams until the time is up, Ctrl-C, or the window is closed.
int show(std::vector<std::unique_ptr<ViewStream>>& streams, VideoWindow& window, ViewCanvas& canvas,
         Clock::time_point end, bool json) {
    StopSignal stop;
    auto nextReport = Clock::now() + kReportEvery;
    while (!stop.requested() && Clock::now() < end) {
        const auto now = Clock::now();
        std::vector<ViewTile> tiles;
        for (auto& s : streams) {
            s->poll(now);
            tiles.push_back({caption(*s, now), &s->picture(), s->status()});
        }
        if (!window.show(canvas.compose(tiles))) {
            const std::string why = window.error();
            if (why.empty()) return Report::error(kExitNothing, "the window did not take a picture");
            // Closing the window is the way out of the view.
            std::fprintf(stderr, "window closed: %s\n", why.c_str());
            return kExitOk;
        }
        if (now >= nextReport) {
            report(streams, now, json);
            nextReport = now + kReportEvery;
        }
        std::this_thread::sleep_until(now + kTick);
    }
    return kExitOk;
}

}  // namespace

int runView(const CliArgs& args) {
    long port = zvclient::BoxSession::kControlPort, seconds = 0;
    if (!args.number("-p", 1, 65535, port) || !args.number("-d", 1, 86400, seconds) || args.positional().empty()) {
        return Report::usage("view", "expected HOST [STREAM...] [-p PORT] [-d SECONDS]");
    }
    const std::vector<std::string> asked(args.positional().begin() + 1, args.positional().end());
    zvclient::BoxSession box;
    if (const int rc = SessionOpener::open(box, args.positional()[0], static_cast<int>(port)); rc != kExitOk) return rc;
    std::vector<StreamEntry> chosen;
    std::string problem;
    if (!chooseStreams(box, asked, chosen, problem)) {
        return asked.empty() ? Report::error(kExitNothing, problem) : Report::usage("view", problem);
    }
    // A control connection left silent would be dropped by the box after 14 s, and the last one
    // dropped that way restarts the stream servers; a closed one does not.
    box.client().close();
    ViewCanvas canvas(chosen.size());
    VideoWindow window(canvas.width(), canvas.height());
    if (std::string error; !window.open(error)) return Report::error(kExitNothing, "cannot open a window: " + error);
    std::vector<std::unique_ptr<ViewStream>> streams;
    for (const StreamEntry& e : chosen) streams.push_back(std::make_unique<ViewStream>(e, box.address()));
    const auto end = seconds > 0 ? Clock::now() + std::chrono::seconds(seconds) : Clock::time_point::max();
    return show(streams, window, canvas, end, args.json());
}

}  // namespace zvctl
