// zvctl monitor: one refreshing screen of what a client gets from the box: control round trip,
// camera link, the frame rate of each played stream, battery, IMU rate, upgrade status, LEDs.
#include <cjson/cJSON.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "DocumentedLeds.h"
#include "HighfreqSummary.h"
#include "RefreshTimer.h"
#include "Report.h"
#include "RtspDescribe.h"
#include "SessionOpener.h"
#include "StopSignal.h"
#include "StreamCatalog.h"
#include "StreamMeter.h"
#include "StreamSelection.h"
#include "protocol/HighfreqWire.h"

namespace zvctl {

namespace {

using Clock = std::chrono::steady_clock;

// The built-in high-frequency port, used when neither -P nor the tables give one.
constexpr int kHighfreqPort = protocol::kHighfreqPort;
// Properties read for every screen; 1067 and 1006 are read as byte records and 146 as a range.
constexpr uint32_t kLinkState = 1067;
constexpr uint32_t kKeyFlag = 146;
constexpr uint32_t kUpgradeStatus = 1006;
// Records are read in slices this long, so Ctrl-C and keep-alives are noticed in time.
constexpr std::chrono::milliseconds kSlice{100};

// One line of the streams table: the meter's window for this screen, or the reason it stopped.
struct StreamRow {
    std::string name;
    MeterWindow window;
    std::string error;
};

// Values for one screen; -1 marks a link or key value the box did not give, and the upgrade fields
// count only when upgradeKnown is set.
struct Snapshot {
    double roundTripMs = 0;
    int linkPrevious = -1;
    int linkNow = -1;
    int keyFlag = -1;
    bool upgradeKnown = false;
    int16_t upgradeStatus = 0;
    int16_t upgradePercent = 0;
    std::string upgradeMessage;
    LedHint leds;
    std::vector<StreamRow> streams;
    std::optional<BatteryReading> battery;
    double batteryAgeSeconds = 0;
    std::string highfreqFailure;
    double imuHz = 0;
};

// Everything the screen shows, with one heartbeat; false when the box did not answer it.
bool take(zvclient::BoxSession& box, std::vector<std::unique_ptr<StreamMeter>>& meters, HighfreqSummary& highfreq,
          Snapshot& s) {
    // box.ask runs the given call on its client; here its result is used only as a truth value.
    const auto heartbeat = [](zvclient::ControlClient& c) { return c.heartbeat(); };
    auto begin = Clock::now();
    // A paused box leaves the heartbeat unanswered; once it answers again the round trip is
    // timed afresh.
    if (!box.client().heartbeat()) {
        // The first answered heartbeat only shows that the box is back; a second one is timed, so
        // the round trip does not include the wait.
        if (!box.ask(heartbeat)) return false;
        begin = Clock::now();
        if (!box.ask(heartbeat)) return false;
    }
    const auto now = Clock::now();
    // Measured from begin to just before the property reads, so it covers a single heartbeat and
    // none of the reads below.
    s.roundTripMs = std::chrono::duration<double, std::milli>(now - begin).count();
    if (const auto link = box.ask([](zvclient::ControlClient& c) { return c.getStruct(kLinkState); });
        link && link->size() >= 8) {
        // The link record needs 8 bytes: two little-endian 32-bit values, previous then current,
        // read as signed.
        s.linkPrevious = static_cast<int32_t>(zvclient::ControlFrame::le32(*link, 0));
        s.linkNow = static_cast<int32_t>(zvclient::ControlFrame::le32(*link, 4));
    }
    if (const auto key = box.ask([](zvclient::ControlClient& c) { return c.getRange(kKeyFlag); })) {
        // Only the low byte of the first value is shown.
        s.keyFlag = static_cast<int>((*key)[0] & 0xFF);
    }
    if (const auto record = box.ask([](zvclient::ControlClient& c) { return c.getStruct(kUpgradeStatus); });
        record && record->size() >= 4) {
        s.upgradeKnown = true;
        s.upgradeStatus = static_cast<int16_t>(zvclient::ControlFrame::le16(*record, 0));
        s.upgradePercent = static_cast<int16_t>(zvclient::ControlFrame::le16(*record, 2));
        // The bytes after the two 16-bit fields, up to the first NUL or the end of the record, are
        // the message.
        const auto text = record->begin() + 4;
        s.upgradeMessage.assign(text, std::find(text, record->end(), uint8_t{0}));
    }
    // Called even when the record was not read; status and percentage are then 0, which gives "LED
    // 2 steady".
    s.leds = DocumentedLeds::afterHeartbeat(s.upgradeStatus, s.upgradePercent);
    for (auto& meter : meters) {
        // take(now) closes this meter's window at the same instant used for the round trip and the
        // IMU rate.
        s.streams.push_back({meter->stream().name(), meter->take(now), meter->error()});
        // A stream that failed (the box restarted its servers, say) is played afresh for the
        // next screen; its claim went with its connection.
        if (!s.streams.back().error.empty()) {
            // The new meter is built from the old one's stream before the assignment destroys the
            // old one; this screen still shows the error.
            meter = std::make_unique<StreamMeter>(meter->stream(), box.address());
            meter->start();
        }
    }
    s.battery = highfreq.battery();
    // The age is measured to now, so an old reading stays on screen with a growing age.
    if (s.battery) s.batteryAgeSeconds = std::chrono::duration<double>(now - s.battery->at).count();
    s.highfreqFailure = highfreq.failure();
    // Resets the IMU window, so each screen's rate covers only the time since the previous screen.
    s.imuHz = highfreq.takeImuRate(now);
    return true;
}

void showJson(const Snapshot& s) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "roundTripMs", s.roundTripMs);
    cJSON_AddNumberToObject(o, "linkPrevious", s.linkPrevious);
    cJSON_AddNumberToObject(o, "linkNow", s.linkNow);
    cJSON_AddNumberToObject(o, "keyFlag", s.keyFlag);
    cJSON* streams = cJSON_AddArrayToObject(o, "streams");
    for (const StreamRow& r : s.streams) {
        cJSON* row = cJSON_CreateObject();
        cJSON_AddStringToObject(row, "name", r.name.c_str());
        cJSON_AddNumberToObject(row, "fps", r.window.rate());
        cJSON_AddNumberToObject(row, "frames", static_cast<double>(r.window.frames));
        cJSON_AddStringToObject(row, "error", r.error.c_str());
        cJSON_AddItemToArray(streams, row);
    }
    cJSON* battery = cJSON_AddObjectToObject(o, "battery");
    // reported tells a reader whether percent, millivolts and ageSeconds follow.
    cJSON_AddBoolToObject(battery, "reported", s.battery.has_value());
    if (s.battery) {
        cJSON_AddNumberToObject(battery, "percent", s.battery->percent);
        cJSON_AddNumberToObject(battery, "millivolts", s.battery->millivolts);
        cJSON_AddNumberToObject(battery, "ageSeconds", s.batteryAgeSeconds);
    }
    cJSON_AddStringToObject(battery, "error", s.highfreqFailure.c_str());
    cJSON_AddNumberToObject(o, "imuHz", s.imuHz);
    // The upgrade object is left out entirely when the record was not read.
    if (s.upgradeKnown) {
        cJSON* upgrade = cJSON_AddObjectToObject(o, "upgrade");
        cJSON_AddNumberToObject(upgrade, "status", s.upgradeStatus);
        cJSON_AddNumberToObject(upgrade, "percentage", s.upgradePercent);
        cJSON_AddStringToObject(upgrade, "message", s.upgradeMessage.c_str());
    }
    cJSON* leds = cJSON_AddObjectToObject(o, "leds");
    // Always false: the box reports no LED state, so only the documented display is given.
    cJSON_AddBoolToObject(leds, "reported", false);
    cJSON_AddStringToObject(leds, "documented", s.leds.display.c_str());
    cJSON_AddStringToObject(leds, "basis", s.leds.basis.c_str());
    Report::printJson(o);
}

std::string batteryText(const Snapshot& s) {
    char text[96];
    if (s.battery) {
        std::snprintf(text, sizeof(text), "%u%%  %u mV  (read %.0f s ago)", s.battery->percent, s.battery->millivolts,
                      s.batteryAgeSeconds);
        return text;
    }
    // Without a reading, the stream's failure, if there is one, explains why none will come.
    if (!s.highfreqFailure.empty()) return "unknown: " + s.highfreqFailure;
    return "no reading yet (the box sends one every 11 s)";
}

void showText(const Snapshot& s, const std::string& address) {
    // Clears the screen and homes the cursor only on a terminal, so piped output keeps every
    // screen in sequence.
    if (isatty(STDOUT_FILENO)) std::printf("\x1b[H\x1b[2J");
    std::printf("box %s   heartbeat %.1f ms   camera link %d -> %d   key flag %d\n", address.c_str(), s.roundTripMs,
                s.linkPrevious, s.linkNow, s.keyFlag);
    std::printf("streams    frames per second received here\n");
    if (s.streams.empty()) std::printf("  (none played)\n");
    for (const StreamRow& r : s.streams) {
        if (!r.error.empty()) {
            std::printf("  %-28s stopped: %s\n", r.name.c_str(), r.error.c_str());
        } else if (r.window.seconds <= 0) {
            std::printf("  %-28s waiting for the first frame\n", r.name.c_str());
        } else {
            std::printf("  %-28s %5.1f fps\n", r.name.c_str(), r.window.rate());
        }
    }
    std::printf("battery    %s\n", batteryText(s).c_str());
    // The IMU line is hidden when the stream failed, because the battery line already shows why.
    if (s.highfreqFailure.empty()) std::printf("imu        %.1f Hz\n", s.imuHz);
    if (s.upgradeKnown) {
        std::printf("upgrade    status %d, %d%%%s%s\n", s.upgradeStatus, s.upgradePercent,
                    s.upgradeMessage.empty() ? "" : ", ", s.upgradeMessage.c_str());
    }
    std::printf("leds       not reported by the box; documented: %s\n           (%s)\n", s.leds.display.c_str(),
                s.leds.basis.c_str());
    std::fflush(stdout);
}

// Reads the high-frequency stream until the next screen is due, with keep-alive heartbeats for
// long intervals; false when the box stopped answering them.
bool waitForScreen(zvclient::BoxSession& box, HighfreqSummary& highfreq, RefreshTimer& timer, const StopSignal& stop) {
    // Runs until the next screen is due or a stop is requested, returning true in both cases, so
    // the caller must check stop itself.
    for (auto now = Clock::now(); !stop.requested() && !timer.screenDue(now); now = Clock::now()) {
        // A missed keep-alive heartbeat ends the monitor the same way a missed screen heartbeat
        // does.
        if (timer.keepAliveDue(now)) {
            if (!box.ask([](zvclient::ControlClient& c) { return c.heartbeat(); })) return false;
            timer.contacted(Clock::now());
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timer.wakeUp() - now);
        // Reads until the timer's next wake-up, but for at least 1 ms and at most kSlice.
        highfreq.pump(std::clamp(left, std::chrono::milliseconds(1), kSlice));
    }
    return true;
}

int stopped(const zvclient::BoxSession& box) {
    return Report::error(kExitUnreachable, box.problem("a heartbeat"));
}

}  // namespace

// Opens the session, picks the streams and starts one meter for each, connects the high-frequency
// reader, then shows a screen every -i seconds (default 2) until a stop or -c screens (0, the
// default, means no limit).
int runMonitor(const CliArgs& args) {
    long port = zvclient::BoxSession::kControlPort, highfreqPort = 0, interval = 2, count = 0;
    if (!args.number("-p", 1, 65535, port) || !args.number("-P", 1, 65535, highfreqPort) ||
        !args.number("-i", 1, 3600, interval) || !args.number("-c", 1, 1000000, count) ||
        args.positional().size() != 1) {
        return Report::usage("monitor", "expected HOST [-p PORT] [-P PORT] [-i SECONDS] [-c COUNT] [-s STREAMS]");
    }
    zvclient::BoxSession box;
    if (const int rc = SessionOpener::open(box, args.positional()[0], static_cast<int>(port)); rc != kExitOk) return rc;
    StreamCatalog catalog;
    std::string noTables;
    catalog.read(box, noTables);  // without tables only streams named with -s are played
    std::vector<StreamEntry> chosen;
    std::string problem;
    const auto describe = [&](const StreamEntry& e) { return RtspDescribe::status(e.url(box.address())); };
    // describe gives StreamSelection a way to ask the box for each candidate URL's RTSP status; a
    // bad -s is reported as a usage error.
    if (!StreamSelection::choose(catalog.candidates(), args.value("-s", ""), describe, chosen, problem)) {
        return Report::usage("monitor", problem);
    }
    StopSignal stop;
    // One connection per stream kind; destroying a meter tears its session down.
    std::vector<std::unique_ptr<StreamMeter>> meters;
    for (const StreamEntry& e : chosen) {
        meters.push_back(std::make_unique<StreamMeter>(e, box.address()));
        meters.back()->start();
    }
    HighfreqSummary highfreq;
    // The port comes from -P, else the tables, else kHighfreqPort; a failed connect is not fatal,
    // and its failure shows in the battery line.
    highfreq.connect(box.address(), highfreqPort != 0              ? static_cast<int>(highfreqPort)
                                     : catalog.highfreqPort() != 0 ? catalog.highfreqPort()
                                                                   : kHighfreqPort);
    RefreshTimer timer(Clock::now(), std::chrono::seconds(interval));
    for (long shown = 0; count == 0 || shown < count; ++shown) {
        if (!waitForScreen(box, highfreq, timer, stop)) return stopped(box);
        // A stop ends the loop before another snapshot, and the command exits with kExitOk.
        if (stop.requested()) break;
        Snapshot s;
        if (!take(box, meters, highfreq, s)) return stopped(box);
        // The timer is given the time after the reads, not the time the screen was due.
        timer.screenShown(Clock::now());
        if (args.json()) {
            showJson(s);
        } else {
            showText(s, box.address());
        }
    }
    return kExitOk;
}

}  // namespace zvctl
