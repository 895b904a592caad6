// Control-channel latency: request round trips on loopback while all five streams play, against
// the same requests on an idle box, measured in the same run on the same server process.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stream_bench_client.h"
#include "stream_bench_process.h"
#include "zvclient/ControlClient.h"

using namespace std::chrono_literals;

namespace {

// measureRoundTrips keeps going past kMeasureTime until at least this many requests have been
// made, so a slow server still yields enough samples for a p99.
constexpr int kMinRequests = 2000;
// Long enough for every stream to deliver many frames while the requests run.
constexpr auto kMeasureTime = 5s;
// A camera property the box passes to the SDK, answered with its range.
constexpr uint32_t kTypedProperty = 2004;

// The ports in these URLs, together with control port 8090, must all be free before the benchmark
// starts its own server.
const std::array<const char*, 5> kStreamUrls{
    "rtsp://127.0.0.1:8554/depth/640_400_30_y16",   "rtsp://127.0.0.1:8556/ir_l/1280_800_30_rle",
    "rtsp://127.0.0.1:8557/ir_r/1280_800_30_y8",    "rtsp://127.0.0.1:8556/ir/640_400_30_mjpg",
    "rtsp://127.0.0.1:8888/color/1280_720_30_h264",
};

struct Latency {
    double p50Us = 0;
    double p99Us = 0;
    int failures = 0;
};

// values is taken by copy, so sorting leaves the caller's samples untouched. The index is floor(p
// × n), clamped to the last element: with 2000 samples, p 0.99 picks index 1980 and p 0.50 picks
// index 1000. An empty set gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

// Alternates a heartbeat and a typed get for kMeasureTime (at least kMinRequests); each round trip
// is timed on its own.
Latency measureRoundTrips(zvclient::ControlClient& client) {
    std::vector<double> samples;
    Latency result;
    const auto until = std::chrono::steady_clock::now() + kMeasureTime;
    // The loop continues while fewer than kMinRequests requests have been made or the deadline has
    // not passed, so it ends only when both conditions are met.
    for (int i = 0; i < kMinRequests || std::chrono::steady_clock::now() < until; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Even iterations send a heartbeat and odd ones a typed range query; both kinds go into
        // the one sample set.
        const bool ok = (i % 2 == 0) ? client.heartbeat().has_value() : client.getRange(kTypedProperty).has_value();
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            ++result.failures;
            // Failed requests are counted but add no latency sample.
            continue;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    result.p50Us = percentile(samples, 0.50);
    result.p99Us = percentile(samples, 0.99);
    return result;
}

void BM_ControlRoundTrip(benchmark::State& state) {
    // The per-process directory name keeps concurrent runs apart; the directory is the server's
    // board root, its working directory and the location of its log.
    const std::string root = std::filesystem::temp_directory_path() / ("zv-control-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    for (int port : {8090, 8554, 8556, 8557, 8888}) {
        // A zero timeout only checks whether a port already answers; if another process holds one,
        // the results would measure that process, so the run is skipped.
        if (StreamBenchProcess::waitForPort(port, 0ms)) {
            state.SkipWithError(("port " + std::to_string(port) + " is already served by another process").c_str());
            return;
        }
    }
    StreamBenchProcess server(CAMERA_SERVER_PATH, {}, {"ZV_BOARD_ROOT=" + root}, root, root + "/server.log");
    if (!StreamBenchProcess::waitForPort(8090, 30s)) {
        state.SkipWithError(("camera-server did not listen on 8090 (see " + root + "/server.log)").c_str());
        return;
    }
    // Waits one second after the control port opens before connecting.
    std::this_thread::sleep_for(1s);
    zvclient::ControlClient client;
    if (!client.connect("127.0.0.1", 8090)) {
        state.SkipWithError("cannot connect to the control port");
        return;
    }
    Latency idle;
    Latency busy;
    uint64_t framesDuring = 0;
    for (auto _ : state) {
        // Idle latency is measured first, on the same connection, before any stream starts.
        idle = measureRoundTrips(client);
        std::vector<std::unique_ptr<StreamBenchClient>> streams;
        for (const char* url : kStreamUrls) {
            streams.push_back(std::make_unique<StreamBenchClient>(url, StreamBenchClient::Timing::None, 0, false));
            streams.back()->start();
        }
        // Lets the streams reach steady playback before the busy measurement.
        std::this_thread::sleep_for(3s);  // every stream playing
        uint64_t before = 0;
        for (const auto& s : streams) before += s->frames();
        busy = measureRoundTrips(client);
        uint64_t after = 0;
        for (const auto& s : streams) after += s->frames();
        // The frame count during the busy window shows that the streams kept delivering while the
        // requests ran; the stream clients are destroyed when the vector leaves scope at the end
        // of the iteration.
        framesDuring = after - before;
    }
    state.counters["idle_p50_us"] = idle.p50Us;
    state.counters["idle_p99_us"] = idle.p99Us;
    state.counters["streaming_p50_us"] = busy.p50Us;
    state.counters["streaming_p99_us"] = busy.p99Us;
    // Avoids division by zero when no idle request succeeded.
    state.counters["p99_streaming_over_idle"] = idle.p99Us > 0 ? busy.p99Us / idle.p99Us : 0;
    state.counters["frames_during_streaming_run"] = static_cast<double>(framesDuring);
    state.counters["failed_requests"] = idle.failures + busy.failures;
    // The target is a streaming p99 under 1000 µs, reported as 1 or 0.
    state.counters["p99_target_met"] = busy.p99Us < 1000.0 ? 1 : 0;
    client.close();
    server.stop();
    std::error_code ignored;
    // The error_code overload keeps cleanup failures from throwing.
    std::filesystem::remove_all(root, ignored);
}

// Runs a single iteration because each one plays every stream and waits several seconds; real time
// is used because most of that time is spent waiting.
BENCHMARK(BM_ControlRoundTrip)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // gst_init runs first and removes its own options from argv before the benchmark library
    // parses the rest.
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
