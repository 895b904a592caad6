// zvctl watch: follows the high-frequency stream: IMU rate and last sample, keys, battery.
#include <cjson/cJSON.h>

#include <cstdio>
#include <string>

#include "Commands.h"
#include "HighfreqReader.h"
#include "Report.h"
#include "StopSignal.h"
#include "protocol/HighfreqWire.h"
#include "zvclient/BoxSession.h"

namespace zvctl {

namespace {

using Clock = std::chrono::steady_clock;

// One JSON object per call, or one text line flushed at once so piped output shows each second as
// it comes.
void printImu(const HighfreqRecord& r, double rate, bool json) {
    if (json) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddStringToObject(o, "type", "imu");
        cJSON_AddNumberToObject(o, "rateHz", rate);
        cJSON_AddNumberToObject(o, "sequence", r.sequence);
        cJSON_AddItemToObject(o, "accel", cJSON_CreateFloatArray(r.accel, 3));
        cJSON_AddItemToObject(o, "gyro", cJSON_CreateFloatArray(r.gyro, 3));
        cJSON_AddNumberToObject(o, "temperature", r.temperature);
        Report::printJson(o);
        return;
    }
    std::printf("imu %5.1f Hz  #%u  accel %.2f %.2f %.2f m/s2  gyro %.3f %.3f %.3f rad/s  %.1f C\n", rate, r.sequence,
                static_cast<double>(r.accel[0]), static_cast<double>(r.accel[1]), static_cast<double>(r.accel[2]),
                static_cast<double>(r.gyro[0]), static_cast<double>(r.gyro[1]), static_cast<double>(r.gyro[2]),
                static_cast<double>(r.temperature));
    std::fflush(stdout);
}

void printEvent(const HighfreqRecord& r, bool json) {
    // Any record that is not a key press is reported as a battery reading.
    const bool key = r.kind == HighfreqRecord::Kind::Key;
    if (json) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddStringToObject(o, "type", key ? "key" : "battery");
        if (key) {
            cJSON_AddNumberToObject(o, "key", r.keyId);
            cJSON_AddNumberToObject(o, "code", r.keyCode);
            cJSON_AddStringToObject(o, "event", HighfreqReader::keyText(r.keyId, r.keyCode).c_str());
        } else {
            cJSON_AddNumberToObject(o, "percent", r.percent);
            cJSON_AddNumberToObject(o, "millivolts", r.millivolts);
        }
        Report::printJson(o);
        return;
    }
    if (key) {
        std::printf("key %s\n", HighfreqReader::keyText(r.keyId, r.keyCode).c_str());
    } else {
        std::printf("battery %u%% %u mV\n", r.percent, r.millivolts);
    }
    std::fflush(stdout);
}

// Reads until stopped, the time is up or the stream fails; the exit code.
int follow(HighfreqReader& reader, const StopSignal& stop, long seconds, bool json) {
    // No -d (seconds 0) means reading runs until Ctrl-C or a failure.
    const auto end = seconds > 0 ? Clock::now() + std::chrono::seconds(seconds) : Clock::time_point::max();
    auto windowStart = Clock::now();
    unsigned samples = 0;
    HighfreqRecord last, record;
    bool haveImu = false;
    while (!stop.requested() && Clock::now() < end) {
        // A negative result ends the command with the reader's failure; 1 delivers a record; any
        // other result leaves the record unused and only the rate check below runs.
        const int got = reader.next(record, std::chrono::milliseconds(200));
        if (got < 0) return Report::error(kExitNothing, reader.failure());
        if (got == 1 && record.kind == HighfreqRecord::Kind::Imu) {
            last = record;
            haveImu = true;
            ++samples;
        } else if (got == 1) {
            printEvent(record, json);
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - windowStart).count();
        // The rate divides the IMU samples counted by the actual time elapsed, e.g. 412 samples
        // over 1.03 s print 400.0 Hz. Only the last sample of the window is printed, and once one
        // has come, a window without samples prints that old sample again at 0 Hz.
        if (elapsed >= 1.0) {
            if (haveImu) printImu(last, samples / elapsed, json);
            samples = 0;
            windowStart = Clock::now();
        }
    }
    return kExitOk;
}

}  // namespace

int runWatch(const CliArgs& args) {
    long port = protocol::kHighfreqPort, seconds = 0;
    // Exactly one positional argument, the host; the port flag here is -P, and -d bounds the run
    // to 1..86400 seconds.
    if (!args.number("-P", 1, 65535, port) || !args.number("-d", 1, 86400, seconds) || args.positional().size() != 1) {
        return Report::usage("watch", "expected HOST [-P PORT] [-d SECONDS]");
    }
    const std::string address = zvclient::BoxSession::resolve(args.positional()[0]);
    // An empty resolved address means the host name did not resolve, which counts as a usage error
    // rather than an unreachable box.
    if (address.empty()) return Report::usage("watch", "cannot resolve host '" + args.positional()[0] + "'");
    HighfreqReader reader;
    if (!reader.connect(address, static_cast<int>(port))) {
        return Report::error(kExitUnreachable, "cannot reach the high-frequency stream at " + address + ":" +
                                                   std::to_string(port) + "; check the address, the port (-P) and that the box is on");
    }
    StopSignal stop;
    const int rc = follow(reader, stop, seconds, args.json());
    // "stopped" is printed only in text mode and only when the follow ended without a failure.
    if (rc == kExitOk && !args.json()) std::printf("stopped\n");
    return rc;
}

}  // namespace zvctl
