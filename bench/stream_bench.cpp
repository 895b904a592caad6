// Streaming cost of the camera server against a plain gst-rtsp-server reference doing the same work
// in the same run: all five stream kinds at once and each kind alone, one TCP client per stream,
// the two servers' windows interleaved over several rounds.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <algorithm>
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
constexpr size_t kRecordFrames = 60;  // two seconds of frames, after the client's first second
constexpr double kRecordSeconds = 2.0;
constexpr auto kWarmUp = 1500ms;
constexpr double kDefaultSeconds = 4.0;
// Rounds of windows, each round every window once with the server's and the reference's windows
// of a kind back to back: a change of load on the machine touches both sides of a ratio alike,
// and the verdict takes each ratio's median over the rounds. Odd, so the median is one round's.
constexpr int kDefaultRounds = 3;
constexpr double kRleEncodeCpuSeconds = 0.5;
// Server CPU against the reference's: each kind alone net of both processes' CPU with no client,
// and all five at once gross.
constexpr double kCpuTarget = 0.8;

// What the reference does to match the server's work on a stream.
enum class Work {
    Forward,     // the server sends camera bytes unchanged: push the recorded bytes
    EncodeJpeg,  // the server compresses grey frames: jpegenc on the decoded frames
    EncodeRle,   // the server RLE-codes the camera's IR frames: the same encoder on the same frames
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
    {"ir_l_rle", 8556, "/ir_l/1280_800_30_rle", 30, false, Work::EncodeRle},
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

// The encoder alone on the recorded frames, for comparison only: the reference codes its RLE stream
// itself, so nothing of this is added to its CPU.
struct RleResult {
    StreamBenchRle::Timing decoded;  // frames decoded from the RLE stream: the coding's losses included
    StreamBenchRle::Timing raw;      // the raw right-IR frames, the server's input
    double sentBytesPerFrame = 0;    // payload only
};

// Every window once.
struct Round {
    RunResult server;  // all five at once
    RunResult reference;
    std::array<RunResult, kStreams.size()> serverAlone;
    std::array<RunResult, kStreams.size()> referenceAlone;
    RunResult serverIdle;  // no client; a window with no stream
    RunResult referenceIdle;
};

struct BenchResult {
    RunResult recording;  // all five from the server, kept for the reference; not a measurement
    std::vector<Round> rounds;
    RleResult rle;
    std::vector<size_t> referenceFrames;  // frames the reference cycles through, per kind
    std::string error;
};

double envNumber(const char* name, double fallback) {
    const char* env = std::getenv(name);
    const double value = env != nullptr ? std::atof(env) : fallback;
    return value > 0 ? value : fallback;
}

double benchSeconds() { return envNumber("ZV_STREAM_BENCH_SECONDS", kDefaultSeconds); }

int benchRounds() { return static_cast<int>(envNumber("ZV_STREAM_BENCH_ROUNDS", kDefaultRounds)); }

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
                  const std::vector<size_t>& kinds, bool record, double seconds) {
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
    run.windowSeconds = seconds;
    const int64_t begin = wallUs();
    const int64_t end = begin + static_cast<int64_t>(run.windowSeconds * 1e6);
    for (const auto& c : clients) c->setWindow(begin, end);
    measureCpu(process, prefix, end, run);
    for (size_t i = 0; i < clients.size(); ++i) {
        const StreamSpec& s = kStreams[kinds[i]];
        run.streams.push_back(clients[i]->result());
        run.recorded.push_back({s.path, s.h264, s.fps, false, false, clients[i]->recorded()});
    }
    return run;
}

// Both processes over one window with no client: the part of each kind's figure that is not streaming.
void measureIdle(StreamBenchProcess& server, StreamBenchProcess& reference, Round& round) {
    std::this_thread::sleep_for(1s);  // the last clients' media are torn down
    // As long as a streaming window: each kind's net figure subtracts it, so its noise counts as much.
    round.serverIdle.windowSeconds = benchSeconds();
    round.referenceIdle.windowSeconds = round.serverIdle.windowSeconds;
    const int64_t end = wallUs() + static_cast<int64_t>(round.serverIdle.windowSeconds * 1e6);
    std::thread other([&] { measureCpu(reference, "", end, round.referenceIdle); });
    measureCpu(server, "zvsim-", end, round.serverIdle);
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

size_t headerSize(const std::vector<uint8_t>& frame) {
    const bool extended = RawFrameHeader::read(frame.data()).extensionLength == RawFrameHeader::kExtensionSize;
    return RawFrameHeader::kSize + (extended ? RawFrameHeader::kExtensionSize : 0);
}

bool samePayload(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t aSkip = headerSize(a);
    const size_t bSkip = headerSize(b);
    return a.size() - aSkip == b.size() - bSkip &&
           std::equal(a.begin() + static_cast<long>(aSkip), a.end(), b.begin() + static_cast<long>(bSkip));
}

// The camera repeats a cycle of frames held in memory: the reference keeps one cycle of the frames
// recorded, so that it reads from as much memory as the server does. All of them when no cycle shows
// (a frame was lost on the way), which leaves the reference the colder memory.
void keepOneCycle(std::vector<std::vector<uint8_t>>& frames) {
    for (size_t period = 1; period <= frames.size() / 2; ++period) {
        bool repeats = true;
        for (size_t i = 0; i + period < frames.size() && repeats; ++i) {
            repeats = samePayload(frames[i], frames[i + period]);
        }
        if (repeats) {
            frames.resize(period);
            return;
        }
    }
}

// The RLE stream's reference frames: the RLE stream's headers in front of the raw IR frames' pixels.
std::string rleInput(const RunResult& recording, StreamBenchReference::Stream& stream) {
    uint32_t width = 0;
    uint32_t height = 0;
    const auto raw = StreamBenchRle::decode(recording.recorded[kRawIrStream].frames, RawFrameDecoder::Payload::Raw,
                                            width, height);
    const auto& coded = recording.recorded[kRleStream].frames;
    const RawFrameHeader h = RawFrameHeader::read(coded.front().data());
    if (raw.empty() || h.width != width || h.height != height) return "no raw IR frames of the RLE stream's size";
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 0; i < raw.size(); ++i) {
        const auto& header = coded[i % coded.size()];
        std::vector<uint8_t> frame(header.begin(), header.begin() + static_cast<long>(headerSize(header)));
        frame.insert(frame.end(), raw[i].begin(), raw[i].end());
        frames.push_back(std::move(frame));
    }
    stream.frames = std::move(frames);
    stream.encodeRle = true;
    return "";
}

// The reference's input: the recorded bytes, with the JPEG stream turned back into grey frames and
// the RLE stream's payload replaced by the raw frames it was coded from.
std::string referenceStreams(const RunResult& recording, std::vector<StreamBenchReference::Stream>& streams) {
    streams = recording.recorded;
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].frames.empty()) return "nothing recorded for " + streams[i].path;
        if (kStreams[i].work == Work::EncodeJpeg && !StreamBenchReference::decodeJpeg(streams[i])) {
            return "a recorded frame of " + streams[i].path + " does not decode";
        }
        if (kStreams[i].work == Work::EncodeRle) {
            const std::string error = rleInput(recording, streams[i]);
            if (!error.empty()) return error;
        }
        if (!kStreams[i].h264) keepOneCycle(streams[i].frames);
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

std::string timeRleEncode(const RunResult& recording, RleResult& rle) {
    const auto& sent = recording.recorded[kRleStream].frames;
    uint32_t width = 0;
    uint32_t height = 0;
    const auto decoded = StreamBenchRle::decode(sent, RawFrameDecoder::Payload::Rle, width, height);
    if (decoded.empty()) return "the recorded RLE frames do not decode";
    rle.decoded = StreamBenchRle::time(decoded, width, height, kRleEncodeCpuSeconds);
    if (rle.decoded.frames == 0) return "the RLE encoder failed on a decoded frame";
    for (const auto& frame : sent) {
        const double payload = static_cast<double>(frame.size() - headerSize(frame));
        rle.sentBytesPerFrame += payload / static_cast<double>(sent.size());
    }
    uint32_t rawWidth = 0;
    uint32_t rawHeight = 0;
    const auto raw = StreamBenchRle::decode(recording.recorded[kRawIrStream].frames, RawFrameDecoder::Payload::Raw,
                                            rawWidth, rawHeight);
    if (!raw.empty() && rawWidth == width && rawHeight == height) {
        rle.raw = StreamBenchRle::time(raw, width, height, kRleEncodeCpuSeconds);
    }
    return "";
}

std::vector<size_t> allKinds() {
    std::vector<size_t> kinds;
    for (size_t i = 0; i < kStreams.size(); ++i) kinds.push_back(i);
    return kinds;
}

// The server's and the reference's windows of the same kinds back to back, in the order given.
std::string measurePair(StreamBenchProcess& server, StreamBenchProcess& reference, const std::vector<size_t>& kinds,
                        bool serverFirst, RunResult& serverRun, RunResult& referenceRun) {
    for (int side = 0; side < 2; ++side) {
        const bool isServer = (side == 0) == serverFirst;
        RunResult& run = isServer ? serverRun : referenceRun;
        run = measure(isServer ? server : reference, isServer ? "zvsim-" : "", !isServer, kinds, false,
                      benchSeconds());
        if (!run.error.empty()) return run.error;
    }
    return "";
}

// One round: all five, no client, then each kind alone; which side goes first alternates by round,
// so that neither is always the one measured just after the other's clients went away.
std::string measureRound(StreamBenchProcess& server, StreamBenchProcess& reference, int index, Round& round) {
    const bool serverFirst = index % 2 == 0;
    std::string error = measurePair(server, reference, allKinds(), serverFirst, round.server, round.reference);
    if (!error.empty()) return error;
    measureIdle(server, reference, round);
    for (size_t i = 0; i < kStreams.size() && error.empty(); ++i) {
        error = measurePair(server, reference, {i}, serverFirst, round.serverAlone[i], round.referenceAlone[i]);
    }
    return error;
}

std::string runIn(const std::string& root, BenchResult& result) {
    std::unique_ptr<StreamBenchProcess> server;
    std::unique_ptr<StreamBenchProcess> reference;
    std::vector<StreamBenchReference::Stream> streams;
    std::string error = startCameraServer(root, server);
    if (!error.empty()) return error;
    result.recording = measure(*server, "zvsim-", false, allKinds(), true, kRecordSeconds);
    if (!result.recording.error.empty()) return result.recording.error;
    if (!(error = referenceStreams(result.recording, streams)).empty()) return error;
    for (const auto& stream : streams) result.referenceFrames.push_back(stream.frames.size());
    if (!(error = timeRleEncode(result.recording, result.rle)).empty()) return error;
    if (!(error = startReference(root, streams, reference)).empty()) return error;
    result.rounds.resize(static_cast<size_t>(benchRounds()));
    for (size_t i = 0; i < result.rounds.size() && error.empty(); ++i) {
        error = measureRound(*server, *reference, static_cast<int>(i), result.rounds[i]);
    }
    return error;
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

double ratio(double server, double reference) { return reference > 0 ? server / reference : 0; }

// Server over reference for a kind alone, each less its CPU with no client: the streaming alone.
double ratioNetOfIdle(const Round& r, size_t kind) {
    return ratio(r.serverAlone[kind].cpuPerStream() - r.serverIdle.cpuPerSecond(),
                 r.referenceAlone[kind].cpuPerStream() - r.referenceIdle.cpuPerSecond());
}

double ratioAlone(const Round& r, size_t kind) {
    return ratio(r.serverAlone[kind].cpuPerStream(), r.referenceAlone[kind].cpuPerStream());
}

double ratioAll(const Round& r) { return ratio(r.server.cpuPerStream(), r.reference.cpuPerStream()); }

// Median and range of a figure over the rounds.
struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

Spread spread(const BenchResult& b, const std::function<double(const Round&)>& figure) {
    std::vector<double> values;
    for (const Round& r : b.rounds) values.push_back(figure(r));
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

double median(const BenchResult& b, const std::function<double(const Round&)>& figure) {
    return spread(b, figure).median;
}

void setSpread(benchmark::State& state, const std::string& name, const Spread& s) {
    state.counters[name] = s.median;
    state.counters[name + "_min"] = s.min;
    state.counters[name + "_max"] = s.max;
}

bool begin(benchmark::State& state) {
    const BenchResult& r = shared();
    for (auto _ : state) {
        state.SetIterationTime(benchSeconds());
    }
    if (!r.error.empty()) state.SkipWithError(r.error.c_str());
    return r.error.empty();
}

// Stream figures of all five at once: medians over the rounds.
void reportStream(benchmark::State& state, size_t index) {
    const BenchResult& b = shared();
    if (!begin(state)) return;
    const double rate = kStreams[index].fps;
    const double fps = median(b, [&](const Round& r) { return r.server.streams[index].framesPerSecond; });
    state.counters["fps"] = fps;
    state.counters["fps_vs_camera"] = fps / rate;
    state.counters["MB_per_s"] =
        median(b, [&](const Round& r) { return r.server.streams[index].bytesPerSecond / 1e6; });
    state.counters["lat_p50_ms"] = median(b, [&](const Round& r) { return r.server.streams[index].latencyP50Ms; });
    state.counters["lat_p99_ms"] = median(b, [&](const Round& r) { return r.server.streams[index].latencyP99Ms; });
    state.counters["ref_fps"] = median(b, [&](const Round& r) { return r.reference.streams[index].framesPerSecond; });
    state.counters["ref_MB_per_s"] =
        median(b, [&](const Round& r) { return r.reference.streams[index].bytesPerSecond / 1e6; });
}

void reportAlone(benchmark::State& state, size_t index) {
    const BenchResult& b = shared();
    if (!begin(state)) return;
    const auto alone = [&](auto field) {
        return median(b, [&](const Round& r) { return field(r.serverAlone[index].streams.front()); });
    };
    state.counters["fps"] = alone([](const StreamBenchClient::Result& s) { return s.framesPerSecond; });
    state.counters["MB_per_s"] = alone([](const StreamBenchClient::Result& s) { return s.bytesPerSecond / 1e6; });
    state.counters["lat_p50_ms"] = alone([](const StreamBenchClient::Result& s) { return s.latencyP50Ms; });
    state.counters["lat_p99_ms"] = alone([](const StreamBenchClient::Result& s) { return s.latencyP99Ms; });
    state.counters["ref_fps"] =
        median(b, [&](const Round& r) { return r.referenceAlone[index].streams.front().framesPerSecond; });
    state.counters["cpu_s_per_stream_s"] =
        median(b, [&](const Round& r) { return r.serverAlone[index].cpuPerStream(); });
    state.counters["ref_cpu"] = median(b, [&](const Round& r) { return r.referenceAlone[index].cpuPerStream(); });
    setSpread(state, "cpu_vs_ref", spread(b, [&](const Round& r) { return ratioAlone(r, index); }));
    setSpread(state, "cpu_vs_ref_net_of_idle", spread(b, [&](const Round& r) { return ratioNetOfIdle(r, index); }));
}

void reportCpu(benchmark::State& state) {
    const BenchResult& b = shared();
    if (!begin(state)) return;
    state.counters["cpu_s_per_stream_s"] = median(b, [](const Round& r) { return r.server.cpuPerStream(); });
    state.counters["ref_cpu_s_per_stream_s"] = median(b, [](const Round& r) { return r.reference.cpuPerStream(); });
    setSpread(state, "cpu_vs_ref", spread(b, ratioAll));
    state.counters["sim_camera_cpu_s"] = median(b, [](const Round& r) { return r.server.excludedSeconds; });
    state.counters["idle_cpu_s_per_s"] = median(b, [](const Round& r) { return r.serverIdle.cpuPerSecond(); });
    state.counters["ref_idle_cpu_s_per_s"] = median(b, [](const Round& r) { return r.referenceIdle.cpuPerSecond(); });
}

void reportRleEncode(benchmark::State& state) {
    const BenchResult& b = shared();
    if (!begin(state)) return;
    state.counters["ms_per_frame"] = b.rle.raw.msPerFrame;
    state.counters["bytes_per_frame"] = b.rle.raw.bytesPerFrame;
    state.counters["sent_bytes_per_frame"] = b.rle.sentBytesPerFrame;
    state.counters["decoded_ms_per_frame"] = b.rle.decoded.msPerFrame;
    state.counters["decoded_bytes_per_frame"] = b.rle.decoded.bytesPerFrame;
}

void printThreads(const std::string& who, const RunResult& run) {
    std::printf("  %s CPU ms per second by thread (digits dropped from names):", who.c_str());
    for (const auto& [name, seconds] : run.threads) {
        const double msPerSecond = run.windowSeconds > 0 ? seconds * 1e3 / run.windowSeconds : 0;
        if (msPerSecond >= 0.05) std::printf(" [%s] %.1f;", name.c_str(), msPerSecond);
    }
    std::printf("\n");
}

void printRoundThreads(const Round& r, size_t index) {
    std::printf("round %zu, in the order measured per pair (%s first):\n", index + 1,
                index % 2 == 0 ? "server" : "reference");
    printThreads("camera-server (all five)", r.server);
    printThreads("reference (all five)", r.reference);
    printThreads("camera-server (idle)", r.serverIdle);
    printThreads("reference (idle)", r.referenceIdle);
    for (size_t i = 0; i < kStreams.size(); ++i) {
        printThreads(std::string("camera-server (") + kStreams[i].label + ")", r.serverAlone[i]);
        printThreads(std::string("reference (") + kStreams[i].label + ")", r.referenceAlone[i]);
    }
}

// Each window's CPU per stream-second and frame rate, round by round.
void printRoundTable(const Round& r, size_t index) {
    std::printf("round %zu: CPU seconds per stream-second (server without the simulated camera's threads), fps:\n",
                index + 1);
    for (size_t i = 0; i < kStreams.size(); ++i) {
        std::printf("  %-11s server %.4f (%.1f fps)  reference %.4f (%.1f fps)  %.2fx  net of idle %.2fx\n",
                    kStreams[i].label, r.serverAlone[i].cpuPerStream(),
                    r.serverAlone[i].streams.front().framesPerSecond, r.referenceAlone[i].cpuPerStream(),
                    r.referenceAlone[i].streams.front().framesPerSecond,
                    ratioAlone(r, i), ratioNetOfIdle(r, i));
    }
    std::printf("  all five    server %.4f  reference %.4f  %.2fx\n", r.server.cpuPerStream(),
                r.reference.cpuPerStream(), ratioAll(r));
    std::printf("  idle        server %.4f  reference %.4f (CPU seconds per second, no client)\n",
                r.serverIdle.cpuPerSecond(), r.referenceIdle.cpuPerSecond());
}

void printSpread(const char* label, const Spread& s) {
    std::printf(" %s %.2fx [%.2f..%.2f]", label, s.median, s.min, s.max);
}

void printMedians(const BenchResult& b) {
    std::printf("medians over %zu rounds [min..max], server over reference:\n", b.rounds.size());
    for (size_t i = 0; i < kStreams.size(); ++i) {
        std::printf("  %-11s", kStreams[i].label);
        printSpread("gross", spread(b, [&](const Round& r) { return ratioAlone(r, i); }));
        printSpread(" net of idle", spread(b, [&](const Round& r) { return ratioNetOfIdle(r, i); }));
        std::printf("\n");
    }
    std::printf("  all five   ");
    printSpread("gross", spread(b, ratioAll));
    std::printf("\nframes the reference cycles through:");
    for (size_t i = 0; i < kStreams.size(); ++i) std::printf(" %s %zu;", kStreams[i].label, b.referenceFrames[i]);
    std::printf("\nRLE encoder alone per frame (not charged to either side), payload %.0f bytes as sent: %.3f ms on "
                "the raw IR frames (%.0f bytes out); %.3f ms on frames decoded from the RLE stream (%.0f bytes out)\n",
                b.rle.sentBytesPerFrame, b.rle.raw.msPerFrame, b.rle.raw.bytesPerFrame, b.rle.decoded.msPerFrame,
                b.rle.decoded.bytesPerFrame);
}

// fps and latency hold for every stream, whether alone or with the other four: medians over the
// rounds, as a short window's count moves by a frame with where its edges fall.
void checkRateAndLatency(const BenchResult& b, bool& rateOk, bool& latencyOk) {
    rateOk = true;
    latencyOk = true;
    for (size_t i = 0; i < kStreams.size(); ++i) {
        for (bool alone : {false, true}) {
            const auto stream = [&](const Round& r) {
                return alone ? r.serverAlone[i].streams.front() : r.server.streams[i];
            };
            const double fps = median(b, [&](const Round& r) { return stream(r).framesPerSecond; });
            rateOk = rateOk && fps >= 0.99 * kStreams[i].fps;
            latencyOk = latencyOk && median(b, [&](const Round& r) { return stream(r).latencyP99Ms; }) < 50.0;
        }
    }
}

void printVerdict() {
    const BenchResult& b = shared();
    if (!b.error.empty()) return;
    for (size_t i = 0; i < b.rounds.size(); ++i) printRoundThreads(b.rounds[i], i);
    for (size_t i = 0; i < b.rounds.size(); ++i) printRoundTable(b.rounds[i], i);
    printMedians(b);
    bool rateOk = true;
    bool latencyOk = true;
    checkRateAndLatency(b, rateOk, latencyOk);
    std::printf("targets: every stream >= 99%% of the camera rate: %s; latency p99 < 50 ms: %s; "
                "server CPU per stream <= %.1fx reference (medians), per kind net of idle:",
                rateOk ? "met" : "MISSED", latencyOk ? "met" : "MISSED", kCpuTarget);
    for (size_t i = 0; i < kStreams.size(); ++i) {
        const double x = median(b, [&](const Round& r) { return ratioNetOfIdle(r, i); });
        std::printf(" %s %.2fx %s;", kStreams[i].label, x, x <= kCpuTarget ? "met" : "MISSED");
    }
    const double all = median(b, ratioAll);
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
