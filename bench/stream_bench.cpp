// Streaming cost of the camera server against a plain gst-rtsp-server reference doing the same work
// in the same run: all five stream kinds at once and each kind alone, one TCP client per stream.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stream_bench_client.h"
#include "stream_bench_cpu.h"
#include "stream_bench_process.h"
#include "stream_bench_reference.h"
#include "stream_bench_rle.h"

using namespace std::chrono_literals;

namespace {

constexpr int kReferencePort = 18554;
constexpr size_t kRecordFrames = 60;  // two seconds of frames for the reference to loop over
constexpr auto kWarmUp = 2s;
constexpr double kDefaultSeconds = 8.0;
constexpr double kRleEncodeCpuSeconds = 1.0;
// Server CPU against the reference's: each kind alone net of both processes' CPU with no client,
// and all five at once gross.
constexpr double kCpuTarget = 0.8;

// What the reference does to match the server's work on a stream.
enum class Work {
    Forward,     // the server sends camera bytes unchanged: push the recorded bytes
    EncodeJpeg,  // the server compresses grey frames: jpegenc on the decoded frames
    ChargeRle,   // push the recorded RLE bytes; the encoder's time, measured here, is added
};

struct StreamSpec {
    const char* label;
    int port;
    const char* path;
    int fps;
    bool h264;
    Work work;
};

constexpr std::array<StreamSpec, 5> kStreams{{
    {"depth_y16", 8554, "/depth/640_400_30_y16", 30, false, Work::Forward},
    {"ir_l_rle", 8556, "/ir_l/1280_800_30_rle", 30, false, Work::ChargeRle},
    {"ir_r_y8", 8557, "/ir_r/1280_800_30_y8", 30, false, Work::Forward},
    {"ir_mjpg", 8556, "/ir/640_400_30_mjpg", 30, false, Work::EncodeJpeg},
    {"color_h264", 8888, "/color/1280_720_30_h264", 30, true, Work::Forward},
}};
constexpr size_t kRleStream = 1;
// Right IR carries the camera's Y8 frames unchanged, and the simulated camera renders one pattern
// for every IR kind: these are the very frames the left-IR stream encodes.
constexpr size_t kRawIrStream = 2;

struct RunResult {
    std::vector<StreamBenchClient::Result> streams;  // in the order of the kinds measured
    double cpuSeconds = 0;
    double excludedSeconds = 0;
    std::map<std::string, double> threads;  // CPU seconds by thread name, digits dropped
    double windowSeconds = 0;
    std::vector<StreamBenchReference::Stream> recorded;
    std::string error;

    double cpuPerSecond() const { return windowSeconds > 0 ? cpuSeconds / windowSeconds : 0; }
    double cpuPerStream() const { return streams.empty() ? 0 : cpuPerSecond() / static_cast<double>(streams.size()); }
};

struct RleResult {
    StreamBenchRle::Timing decoded;  // frames decoded from the RLE stream: the coding's losses included
    StreamBenchRle::Timing raw;      // the raw right-IR frames, when they have the same size
    double sentBytesPerFrame = 0;    // payload only
    // Charged to the reference: the raw frames when there are some, as they are the server's input.
    double cpuPerStreamSecond = 0;
};

struct BenchResult {
    RunResult server;  // all five at once
    RunResult reference;
    std::array<RunResult, kStreams.size()> serverAlone;
    std::array<RunResult, kStreams.size()> referenceAlone;
    RleResult rle;
    RunResult serverIdle;  // no client; a window with no stream
    RunResult referenceIdle;
    std::string error;
};

double benchSeconds() {
    const char* env = std::getenv("ZV_STREAM_BENCH_SECONDS");
    const double seconds = env != nullptr ? std::atof(env) : kDefaultSeconds;
    return seconds > 0 ? seconds : kDefaultSeconds;
}

int64_t wallUs() { return g_get_real_time(); }

void measureCpu(StreamBenchProcess& process, const std::string& prefix, int64_t endUs, RunResult& run) {
    StreamBenchCpu cpu(process.pid(), prefix);
    cpu.begin();
    while (wallUs() < endUs) {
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
}

// Streams the given kinds from one server for the window and measures clients and server CPU.
RunResult measure(StreamBenchProcess& process, const std::string& prefix, bool reference,
                  const std::vector<size_t>& kinds, bool record) {
    RunResult run;
    std::vector<std::unique_ptr<StreamBenchClient>> clients;
    for (size_t kind : kinds) {
        const StreamSpec& s = kStreams[kind];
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
    measureCpu(process, prefix, end, run);
    for (size_t i = 0; i < clients.size(); ++i) {
        const StreamSpec& s = kStreams[kinds[i]];
        run.streams.push_back(clients[i]->result());
        run.recorded.push_back({s.path, s.h264, s.fps, false, clients[i]->recorded()});
    }
    return run;
}

// Both processes over one window with no client: the part of each kind's figure that is not streaming.
void measureIdle(StreamBenchProcess& server, StreamBenchProcess& reference, BenchResult& result) {
    std::this_thread::sleep_for(1s);  // the last clients' media are torn down
    // As long as a streaming window: each kind's net figure subtracts it, so its noise counts as much.
    result.serverIdle.windowSeconds = benchSeconds();
    result.referenceIdle.windowSeconds = result.serverIdle.windowSeconds;
    const int64_t end = wallUs() + static_cast<int64_t>(result.serverIdle.windowSeconds * 1e6);
    std::thread other([&] { measureCpu(reference, "", end, result.referenceIdle); });
    measureCpu(server, "zvsim-", end, result.serverIdle);
    other.join();
}

std::string startCameraServer(const std::string& root, std::unique_ptr<StreamBenchProcess>& server) {
    for (int port : {8888, 8554, 8556, 8557}) {
        if (StreamBenchProcess::waitForPort(port, 0ms)) {
            return "port " + std::to_string(port) + " is already served by another process";
        }
    }
    server = std::make_unique<StreamBenchProcess>(CAMERA_SERVER_PATH, std::vector<std::string>{},
                                                  std::vector<std::string>{"ZV_BOARD_ROOT=" + root,
                                                                           "ZV_SIM_TIMESTAMP_CLOCK=realtime"},
                                                  root, root + "/server.log");
    for (int port : {8888, 8554, 8556, 8557}) {
        if (!StreamBenchProcess::waitForPort(port, 30s)) {
            return "camera-server did not listen on " + std::to_string(port) + " (see " + root + "/server.log)";
        }
    }
    std::this_thread::sleep_for(1s);  // the server finishes start-up after its RTSP ports
    if (!server->running()) return "camera-server ended during start-up (see " + root + "/server.log)";
    return "";
}

// The reference's input: the recorded bytes, with the JPEG stream turned back into grey frames.
std::string referenceStreams(const RunResult& server, std::vector<StreamBenchReference::Stream>& streams) {
    streams = server.recorded;
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].frames.empty()) return "nothing recorded for " + streams[i].path;
        if (kStreams[i].work == Work::EncodeJpeg && !StreamBenchReference::decodeJpeg(streams[i])) {
            return "a recorded frame of " + streams[i].path + " does not decode";
        }
    }
    return "";
}

std::string startReference(const std::string& root, const std::vector<StreamBenchReference::Stream>& streams,
                           std::unique_ptr<StreamBenchProcess>& reference) {
    const std::string dir = root + "/reference";
    std::filesystem::create_directories(dir);
    if (!StreamBenchReference::save(dir, streams)) return "cannot save the recorded frames";
    reference = std::make_unique<StreamBenchProcess>(
        "/proc/self/exe", std::vector<std::string>{"--reference-server", dir, std::to_string(kReferencePort)},
        std::vector<std::string>{}, root, root + "/reference.log");
    if (!StreamBenchProcess::waitForPort(kReferencePort, 30s)) {
        return "reference server did not start (see " + root + "/reference.log)";
    }
    return "";
}

std::string timeRleEncode(const RunResult& server, RleResult& rle) {
    const auto& sent = server.recorded[kRleStream].frames;
    uint32_t width = 0;
    uint32_t height = 0;
    const auto decoded = StreamBenchRle::decode(sent, RawFrameDecoder::Payload::Rle, width, height);
    if (decoded.empty()) return "the recorded RLE frames do not decode";
    rle.decoded = StreamBenchRle::time(decoded, width, height, kRleEncodeCpuSeconds);
    if (rle.decoded.frames == 0) return "the RLE encoder failed on a decoded frame";
    for (const auto& frame : sent) {
        const bool extended = RawFrameHeader::read(frame.data()).extensionLength == RawFrameHeader::kExtensionSize;
        const size_t header = RawFrameHeader::kSize + (extended ? RawFrameHeader::kExtensionSize : 0);
        rle.sentBytesPerFrame += static_cast<double>(frame.size() - header) / static_cast<double>(sent.size());
    }
    uint32_t rawWidth = 0;
    uint32_t rawHeight = 0;
    const auto raw = StreamBenchRle::decode(server.recorded[kRawIrStream].frames, RawFrameDecoder::Payload::Raw,
                                            rawWidth, rawHeight);
    if (!raw.empty() && rawWidth == width && rawHeight == height) {
        rle.raw = StreamBenchRle::time(raw, width, height, kRleEncodeCpuSeconds);
    }
    const StreamBenchRle::Timing& charged = rle.raw.frames > 0 ? rle.raw : rle.decoded;
    rle.cpuPerStreamSecond = charged.msPerFrame * kStreams[kRleStream].fps / 1e3;
    return "";
}

std::vector<size_t> allKinds() {
    std::vector<size_t> kinds;
    for (size_t i = 0; i < kStreams.size(); ++i) kinds.push_back(i);
    return kinds;
}

// Server and reference take turns kind by kind, so that a change of load on the machine touches both.
std::string measureAlone(StreamBenchProcess& server, StreamBenchProcess& reference, BenchResult& result) {
    for (size_t i = 0; i < kStreams.size(); ++i) {
        result.serverAlone[i] = measure(server, "zvsim-", false, {i}, false);
        if (!result.serverAlone[i].error.empty()) return result.serverAlone[i].error;
        result.referenceAlone[i] = measure(reference, "", true, {i}, false);
        if (!result.referenceAlone[i].error.empty()) return result.referenceAlone[i].error;
    }
    return "";
}

std::string runIn(const std::string& root, BenchResult& result) {
    std::unique_ptr<StreamBenchProcess> server;
    std::unique_ptr<StreamBenchProcess> reference;
    std::vector<StreamBenchReference::Stream> streams;
    std::string error = startCameraServer(root, server);
    if (!error.empty()) return error;
    result.server = measure(*server, "zvsim-", false, allKinds(), true);
    if (!result.server.error.empty()) return result.server.error;
    if (!(error = referenceStreams(result.server, streams)).empty()) return error;
    if (!(error = timeRleEncode(result.server, result.rle)).empty()) return error;
    if (!(error = startReference(root, streams, reference)).empty()) return error;
    result.reference = measure(*reference, "", true, allKinds(), false);
    if (!result.reference.error.empty()) return result.reference.error;
    measureIdle(*server, *reference, result);
    return measureAlone(*server, *reference, result);
}

BenchResult runAll() {
    BenchResult result;
    // The simulated board's GPIO files stand for sysfs attributes: on a disk file system every LED
    // write (one each 300 ms) would end in a flush to disk that the board never does.
    char shmPattern[] = "/dev/shm/zv-stream-bench-XXXXXX";
    char tmpPattern[] = "/tmp/zv-stream-bench-XXXXXX";
    char* pattern = std::filesystem::is_directory("/dev/shm") ? shmPattern : tmpPattern;
    if (mkdtemp(pattern) == nullptr) {
        result.error = "no temporary directory";
        return result;
    }
    const std::string root = pattern;
    result.error = runIn(root, result);
    if (result.error.empty()) {
        std::error_code ec;
        if (std::getenv("ZV_STREAM_BENCH_KEEP") == nullptr) std::filesystem::remove_all(root, ec);
    }  // else the board root stays for its logs
    return result;
}

const BenchResult& shared() {
    static const BenchResult result = runAll();
    return result;
}

// Reference CPU per stream-second of a kind alone, with the RLE encoder's time when asked.
double referenceCpu(const BenchResult& r, size_t kind, bool withEncode) {
    const double cpu = r.referenceAlone[kind].cpuPerStream();
    return withEncode && kStreams[kind].work == Work::ChargeRle ? cpu + r.rle.cpuPerStreamSecond : cpu;
}

double ratio(double server, double reference) { return reference > 0 ? server / reference : 0; }

// Server over reference for a kind alone, each less its CPU with no client: the streaming alone.
double ratioNetOfIdle(const BenchResult& r, size_t kind) {
    return ratio(r.serverAlone[kind].cpuPerStream() - r.serverIdle.cpuPerSecond(),
                 referenceCpu(r, kind, true) - r.referenceIdle.cpuPerSecond());
}

// Both per stream-second, all five at once; the reference charged the RLE encoder's time.
double allReferenceCpu(const BenchResult& r) {
    return r.reference.cpuPerStream() + r.rle.cpuPerStreamSecond / static_cast<double>(kStreams.size());
}

bool begin(benchmark::State& state, double seconds) {
    const BenchResult& r = shared();
    for (auto _ : state) {
        state.SetIterationTime(seconds > 0 ? seconds : benchSeconds());
    }
    if (!r.error.empty()) state.SkipWithError(r.error.c_str());
    return r.error.empty();
}

void reportStream(benchmark::State& state, size_t index) {
    const BenchResult& r = shared();
    if (!begin(state, r.server.windowSeconds)) return;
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

void reportAlone(benchmark::State& state, size_t index) {
    const BenchResult& r = shared();
    if (!begin(state, r.serverAlone[index].windowSeconds)) return;
    const StreamBenchClient::Result& s = r.serverAlone[index].streams.front();
    const StreamBenchClient::Result& ref = r.referenceAlone[index].streams.front();
    const double server = r.serverAlone[index].cpuPerStream();
    state.counters["fps"] = s.framesPerSecond;
    state.counters["MB_per_s"] = s.bytesPerSecond / 1e6;
    state.counters["lat_p50_ms"] = s.latencyP50Ms;
    state.counters["lat_p99_ms"] = s.latencyP99Ms;
    state.counters["ref_fps"] = ref.framesPerSecond;
    state.counters["ref_MB_per_s"] = ref.bytesPerSecond / 1e6;
    state.counters["cpu_s_per_stream_s"] = server;
    state.counters["ref_cpu"] = referenceCpu(r, index, false);
    state.counters["cpu_vs_ref"] = ratio(server, referenceCpu(r, index, false));
    if (kStreams[index].work == Work::ChargeRle) {
        state.counters["ref_cpu_with_encode"] = referenceCpu(r, index, true);
        state.counters["cpu_vs_ref_with_encode"] = ratio(server, referenceCpu(r, index, true));
    }
    state.counters["cpu_vs_ref_net_of_idle"] = ratioNetOfIdle(r, index);
}

void reportCpu(benchmark::State& state) {
    const BenchResult& r = shared();
    if (!begin(state, r.server.windowSeconds)) return;
    const double server = r.server.cpuPerStream();
    state.counters["cpu_s_per_stream_s"] = server;
    state.counters["ref_cpu_s_per_stream_s"] = r.reference.cpuPerStream();
    state.counters["cpu_vs_ref"] = ratio(server, r.reference.cpuPerStream());
    state.counters["cpu_vs_ref_with_rle_encode"] = ratio(server, allReferenceCpu(r));
    state.counters["sim_camera_cpu_s"] = r.server.excludedSeconds;
    state.counters["idle_cpu_s_per_s"] = r.serverIdle.cpuPerSecond();
    state.counters["ref_idle_cpu_s_per_s"] = r.referenceIdle.cpuPerSecond();
}

void reportRleEncode(benchmark::State& state) {
    const BenchResult& r = shared();
    if (!begin(state, 0)) return;
    const StreamBenchRle::Timing& charged = r.rle.raw.frames > 0 ? r.rle.raw : r.rle.decoded;
    state.counters["ms_per_frame"] = charged.msPerFrame;
    state.counters["cpu_s_per_stream_s"] = r.rle.cpuPerStreamSecond;
    state.counters["bytes_per_frame"] = charged.bytesPerFrame;
    state.counters["sent_bytes_per_frame"] = r.rle.sentBytesPerFrame;
    state.counters["decoded_ms_per_frame"] = r.rle.decoded.msPerFrame;
    state.counters["decoded_bytes_per_frame"] = r.rle.decoded.bytesPerFrame;
}

void printThreads(const char* who, const RunResult& run) {
    std::printf("%s CPU ms per second by thread (digits dropped from names):", who);
    for (const auto& [name, seconds] : run.threads) {
        const double msPerSecond = run.windowSeconds > 0 ? seconds * 1e3 / run.windowSeconds : 0;
        if (msPerSecond >= 0.05) std::printf(" [%s] %.1f;", name.c_str(), msPerSecond);
    }
    std::printf("\n");
}

void printCpuTable(const BenchResult& r) {
    std::printf("CPU seconds per stream-second, each kind alone (server without the simulated camera's threads):\n");
    for (size_t i = 0; i < kStreams.size(); ++i) {
        const double server = r.serverAlone[i].cpuPerStream();
        std::printf("  %-11s server %.4f  reference %.4f", kStreams[i].label, server, referenceCpu(r, i, false));
        if (kStreams[i].work == Work::ChargeRle) {
            std::printf(" + RLE encode %.4f = %.4f", r.rle.cpuPerStreamSecond, referenceCpu(r, i, true));
        }
        std::printf("  %.2fx  (net of idle %.2fx)\n", ratio(server, referenceCpu(r, i, true)), ratioNetOfIdle(r, i));
    }
    std::printf("  all five    server %.4f  reference %.4f (RLE encode included)  %.2fx\n", r.server.cpuPerStream(),
                allReferenceCpu(r), ratio(r.server.cpuPerStream(), allReferenceCpu(r)));
    std::printf("  idle        server %.4f  reference %.4f (CPU seconds per second, no client)\n",
                r.serverIdle.cpuPerSecond(), r.referenceIdle.cpuPerSecond());
    std::printf("RLE encode per frame, payload %.0f bytes as sent:", r.rle.sentBytesPerFrame);
    if (r.rle.raw.frames > 0) {
        std::printf(" %.3f ms on the raw right-IR frames (%.0f bytes out, charged);", r.rle.raw.msPerFrame,
                    r.rle.raw.bytesPerFrame);
    }
    std::printf(" %.3f ms on frames decoded from the RLE stream (%.0f bytes out)\n", r.rle.decoded.msPerFrame,
                r.rle.decoded.bytesPerFrame);
}

// fps and latency hold for every stream, whether alone or with the other four.
void printRateAndLatency(const BenchResult& r, bool& rateOk, bool& latencyOk) {
    rateOk = true;
    latencyOk = true;
    for (size_t i = 0; i < kStreams.size(); ++i) {
        for (const auto* s : {&r.server.streams[i], &r.serverAlone[i].streams.front()}) {
            rateOk = rateOk && s->framesPerSecond >= 0.99 * kStreams[i].fps;
            latencyOk = latencyOk && s->latencyP99Ms < 50.0;
        }
    }
}

void printVerdict() {
    const BenchResult& r = shared();
    if (!r.error.empty()) return;
    printThreads("camera-server (all five)", r.server);
    printThreads("reference (all five)", r.reference);
    printThreads("camera-server (idle)", r.serverIdle);
    printThreads("reference (idle)", r.referenceIdle);
    for (size_t i = 0; i < kStreams.size(); ++i) {
        printThreads((std::string("camera-server (") + kStreams[i].label + ")").c_str(), r.serverAlone[i]);
        printThreads((std::string("reference (") + kStreams[i].label + ")").c_str(), r.referenceAlone[i]);
    }
    printCpuTable(r);
    bool rateOk = true;
    bool latencyOk = true;
    printRateAndLatency(r, rateOk, latencyOk);
    std::printf("targets: every stream >= 99%% of the camera rate: %s; latency p99 < 50 ms: %s; "
                "server CPU per stream <= %.1fx reference, per kind net of idle:",
                rateOk ? "met" : "MISSED", latencyOk ? "met" : "MISSED", kCpuTarget);
    for (size_t i = 0; i < kStreams.size(); ++i) {
        const double x = ratioNetOfIdle(r, i);
        std::printf(" %s %.2fx %s;", kStreams[i].label, x, x <= kCpuTarget ? "met" : "MISSED");
    }
    const double all = ratio(r.server.cpuPerStream(), allReferenceCpu(r));
    std::printf(" all five gross %.2fx %s\n", all, all <= kCpuTarget ? "met" : "MISSED");
    std::printf("color_h264 latency is measured above its fastest frame (RTP time carries no absolute camera time)\n");
}

void registerReport(const std::string& name, std::function<void(benchmark::State&)> fn) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(fn))
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--reference-server") == 0) {
        return StreamBenchReference::runFromDirectory(argv[2], std::atoi(argv[3]));
    }
    gst_init(&argc, &argv);
    for (size_t i = 0; i < kStreams.size(); ++i) {
        registerReport(std::string("BM_StreamAlone/") + kStreams[i].label,
                       [i](benchmark::State& state) { reportAlone(state, i); });
    }
    for (size_t i = 0; i < kStreams.size(); ++i) {
        registerReport(std::string("BM_Stream/") + kStreams[i].label,
                       [i](benchmark::State& state) { reportStream(state, i); });
    }
    registerReport("BM_Stream/server_cpu", reportCpu);
    registerReport("BM_Stream/rle_encode", reportRleEncode);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printVerdict();
    return 0;
}
