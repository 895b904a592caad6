// Streaming throughput of the camera server: all five stream kinds at once, one TCP client each, against
// a plain gst-rtsp-server appsrc reference pushing the same bytes at the same rates in the same run.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "stream_bench_client.h"
#include "stream_bench_cpu.h"
#include "stream_bench_process.h"
#include "stream_bench_reference.h"

using namespace std::chrono_literals;

namespace {

constexpr int kReferencePort = 18554;
constexpr size_t kRecordFrames = 60;  // two seconds of frames for the reference to loop over
constexpr auto kWarmUp = 2s;

struct StreamSpec {
    const char* label;
    int port;
    const char* path;
    int fps;
    bool h264;
};

constexpr std::array<StreamSpec, 5> kStreams{{
    {"depth_y16", 8554, "/depth/640_400_30_y16", 30, false},
    {"ir_l_rle", 8556, "/ir_l/1280_800_30_rle", 30, false},
    {"ir_r_y8", 8557, "/ir_r/1280_800_30_y8", 30, false},
    {"ir_mjpg", 8556, "/ir/640_400_30_mjpg", 30, false},
    {"color_h264", 8888, "/color/1280_720_30_h264", 30, true},
}};

struct RunResult {
    std::vector<StreamBenchClient::Result> streams;
    double cpuSeconds = 0;
    double excludedSeconds = 0;
    std::map<std::string, double> threads;  // CPU seconds by thread name, digits dropped
    double windowSeconds = 0;
    std::vector<StreamBenchReference::Stream> recorded;
    std::string error;
};

struct BenchResult {
    RunResult server;
    RunResult reference;
    std::string error;
};

double benchSeconds() {
    const char* env = std::getenv("ZV_STREAM_BENCH_SECONDS");
    const double seconds = env != nullptr ? std::atof(env) : 20.0;
    return seconds > 0 ? seconds : 20.0;
}

int64_t wallUs() { return g_get_real_time(); }

// Streams every kind from one server for the window and measures clients and server CPU.
RunResult measure(StreamBenchProcess& process, const std::string& prefix, bool reference, bool record) {
    RunResult run;
    std::vector<std::unique_ptr<StreamBenchClient>> clients;
    for (const StreamSpec& s : kStreams) {
        const int port = reference ? kReferencePort : s.port;
        const auto timing = reference ? StreamBenchClient::Timing::None
                            : s.h264  ? StreamBenchClient::Timing::Rtp
                                      : StreamBenchClient::Timing::Header;
        clients.push_back(std::make_unique<StreamBenchClient>("rtsp://127.0.0.1:" + std::to_string(port) + s.path,
                                                              timing, record ? kRecordFrames : 0, record && s.h264));
        if (!clients.back()->start()) {
            run.error = "cannot build the client of " + clients.back()->url();
            return run;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (const auto& c : clients) {
        while (c->frames() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        if (c->frames() == 0) {
            run.error = "no frames from " + c->url();
            return run;
        }
    }
    std::this_thread::sleep_for(kWarmUp);
    run.windowSeconds = benchSeconds();
    const int64_t begin = wallUs();
    const int64_t end = begin + static_cast<int64_t>(run.windowSeconds * 1e6);
    for (const auto& c : clients) c->setWindow(begin, end);
    StreamBenchCpu cpu(process.pid(), prefix);
    cpu.begin();
    while (wallUs() < end) {
        std::this_thread::sleep_for(250ms);
        cpu.sample();
    }
    cpu.end();
    run.cpuSeconds = cpu.seconds();
    run.excludedSeconds = cpu.excludedSeconds();
    for (const auto& [name, seconds] : cpu.byThreadName()) {
        std::string group;
        for (char c : name) if (c < '0' || c > '9') group += c;
        run.threads[group] += seconds;
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        run.streams.push_back(clients[i]->result());
        run.recorded.push_back({kStreams[i].path, kStreams[i].h264, kStreams[i].fps, clients[i]->recorded()});
    }
    return run;
}

RunResult runCameraServer(const std::string& root) {
    for (int port : {8888, 8554, 8556, 8557}) {
        if (StreamBenchProcess::waitForPort(port, 0ms)) {
            RunResult busy;
            busy.error = "port " + std::to_string(port) + " is already served by another process";
            return busy;
        }
    }
    StreamBenchProcess server(CAMERA_SERVER_PATH, {},
                              {"ZV_BOARD_ROOT=" + root, "ZV_SIM_TIMESTAMP_CLOCK=realtime"}, root,
                              root + "/server.log");
    for (int port : {8888, 8554, 8556, 8557}) {
        if (!StreamBenchProcess::waitForPort(port, 30s)) {
            RunResult failed;
            failed.error = "camera-server did not listen on " + std::to_string(port) + " (see " + root + "/server.log)";
            return failed;
        }
    }
    std::this_thread::sleep_for(1s);  // the server finishes start-up after its RTSP ports
    if (!server.running()) {
        RunResult failed;
        failed.error = "camera-server ended during start-up (see " + root + "/server.log)";
        return failed;
    }
    RunResult run = measure(server, "zvsim-", false, true);
    server.stop();
    return run;
}

RunResult runReference(const std::string& root, const std::vector<StreamBenchReference::Stream>& streams) {
    RunResult failed;
    const std::string dir = root + "/reference";
    std::filesystem::create_directories(dir);
    if (!StreamBenchReference::save(dir, streams)) {
        failed.error = "cannot save the recorded frames";
        return failed;
    }
    StreamBenchProcess reference("/proc/self/exe", {"--reference-server", dir, std::to_string(kReferencePort)}, {},
                                 root, root + "/reference.log");
    if (!StreamBenchProcess::waitForPort(kReferencePort, 30s)) {
        failed.error = "reference server did not start (see " + root + "/reference.log)";
        return failed;
    }
    return measure(reference, "", true, false);
}

BenchResult runAll() {
    BenchResult result;
    char pattern[] = "/tmp/zv-stream-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        result.error = "no temporary directory";
        return result;
    }
    const std::string root = pattern;
    result.server = runCameraServer(root);
    if (!result.server.error.empty()) {
        result.error = result.server.error;
        return result;  // the board root stays for its log
    }
    for (const auto& s : result.server.recorded) {
        if (s.frames.empty()) {
            result.error = "nothing recorded for " + s.path;
            return result;
        }
    }
    result.reference = runReference(root, result.server.recorded);
    result.error = result.reference.error;
    if (result.error.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    return result;
}

const BenchResult& shared() {
    static const BenchResult result = runAll();
    return result;
}

double cpuPerStream(const RunResult& run) {
    return run.cpuSeconds / (run.windowSeconds * static_cast<double>(kStreams.size()));
}

void reportStream(benchmark::State& state, size_t index) {
    const BenchResult& r = shared();
    for (auto _ : state) {
        state.SetIterationTime(r.server.windowSeconds);
    }
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    const StreamBenchClient::Result& s = r.server.streams[index];
    const StreamBenchClient::Result& ref = r.reference.streams[index];
    const double rate = kStreams[index].fps;
    state.counters["fps"] = s.framesPerSecond;
    state.counters["fps_vs_camera"] = s.framesPerSecond / rate;
    state.counters["MB_per_s"] = s.bytesPerSecond / 1e6;
    state.counters["lat_p50_ms"] = s.latencyP50Ms;
    state.counters["lat_p99_ms"] = s.latencyP99Ms;
    state.counters["ref_fps"] = ref.framesPerSecond;
    state.counters["ref_MB_per_s"] = ref.bytesPerSecond / 1e6;
}

void reportCpu(benchmark::State& state) {
    const BenchResult& r = shared();
    for (auto _ : state) {
        state.SetIterationTime(r.server.windowSeconds);
    }
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    const double server = cpuPerStream(r.server);
    const double reference = cpuPerStream(r.reference);
    state.counters["cpu_s_per_stream_s"] = server;
    state.counters["ref_cpu_s_per_stream_s"] = reference;
    state.counters["cpu_vs_ref"] = reference > 0 ? server / reference : 0;
    state.counters["sim_camera_cpu_s"] = r.server.excludedSeconds;
}

void printThreads(const char* who, const RunResult& run) {
    std::printf("%s CPU seconds in the window by thread (digits dropped from names):", who);
    for (const auto& [name, seconds] : run.threads) {
        if (seconds > 0) std::printf(" [%s] %.2f;", name.c_str(), seconds);
    }
    std::printf("\n");
}

void printVerdict() {
    const BenchResult& r = shared();
    if (!r.error.empty()) return;
    printThreads("camera-server", r.server);
    printThreads("reference", r.reference);
    bool rateOk = true;
    bool latencyOk = true;
    for (size_t i = 0; i < kStreams.size(); ++i) {
        rateOk = rateOk && r.server.streams[i].framesPerSecond >= 0.99 * kStreams[i].fps;
        latencyOk = latencyOk && r.server.streams[i].latencyP99Ms < 50.0;
    }
    const double ratio = cpuPerStream(r.server) / cpuPerStream(r.reference);
    std::printf("targets: every stream >= 99%% of the camera rate: %s; latency p99 < 50 ms: %s; "
                "server CPU per stream <= 1.5x reference (%.2fx): %s\n",
                rateOk ? "met" : "MISSED", latencyOk ? "met" : "MISSED", ratio, ratio <= 1.5 ? "met" : "MISSED");
    std::printf("color_h264 latency is measured above its fastest frame (RTP time carries no absolute camera time)\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--reference-server") == 0) {
        return StreamBenchReference::runFromDirectory(argv[2], std::atoi(argv[3]));
    }
    gst_init(&argc, &argv);
    for (size_t i = 0; i < kStreams.size(); ++i) {
        benchmark::RegisterBenchmark((std::string("BM_Stream/") + kStreams[i].label).c_str(),
                                     [i](benchmark::State& state) { reportStream(state, i); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::RegisterBenchmark("BM_Stream/server_cpu", reportCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printVerdict();
    return 0;
}
