// Streaming over a weak Wi-Fi link: camera-server in one network namespace, raw RTSP clients in
// another, the server-to-client direction shaped with tc. Each case reports whole and broken frames,
// staleness, the frames the server skipped and its memory, next to the plain TCP throughput of the
// same link measured in the same run. Needs root, ip and tc; skips without them. The simulated
// camera runs with ZV_SIM_DEPTH=sensor (realistic depth) unless the environment sets it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stream_bench_process.h"
#include "weak_link_client.h"
#include "weak_link_fd.h"
#include "weak_link_network.h"
#include "weak_link_tcp.h"

using namespace std::chrono_literals;

namespace {

std::atomic<bool> gStop{false};

void onSignal(int) { gStop = true; }

constexpr double kStaleTargetMs = 150;
constexpr double kGoodputTarget = 0.8;
constexpr double kRssGrowthTargetMb = 20;
constexpr auto kRssPeriod = 500ms;
constexpr auto kWarmUp = 2s;
constexpr int kStallReceiveBuffer = 65536;

struct StreamSpec {
    const char* label;
    int port;
    const char* path;
    int fps;
};

constexpr StreamSpec kDepth{"depth_y16", 8554, "depth/640_400_30_y16", 30};
constexpr StreamSpec kDepthLdc{"depth_ldc", 8554, "depth/640_400_30_ldc", 30};
constexpr StreamSpec kLeftIr{"ir_l_rle", 8556, "ir_l/1280_800_30_rle", 30};

struct CaseSpec {
    const char* name;
    LinkShape link;
    bool udp;
    std::vector<StreamSpec> streams;
    bool staleTarget;    // staleness p99 must stay under kStaleTargetMs
    bool goodputTarget;  // goodput must reach kGoodputTarget of plain TCP
    bool stall;          // the client stops reading for half the window, from a fifth of the way in
};

const std::vector<CaseSpec>& cases() {
    static const std::vector<CaseSpec> all{
        {"tcp_40M_depth", {40, 0}, false, {kDepth}, true, false, false},
        {"tcp_40M_depth_ldc", {40, 0}, false, {kDepthLdc}, true, false, false},
        {"tcp_100M_irl_depth", {100, 0}, false, {kLeftIr, kDepth}, false, false, false},
        {"tcp_40M_loss_depth", {40, 0.5}, false, {kDepth}, false, true, false},
        {"udp_40M_loss_depth", {40, 0.5}, true, {kDepth}, false, false, false},
        {"tcp_40M_stall_depth", {40, 0}, false, {kDepth}, false, false, true},
    };
    return all;
}

struct StreamResult {
    std::string label;
    double completeFps = 0;
    double brokenFps = 0;
    double staleP50 = 0;
    double staleP99 = 0;
    uint64_t gaps = 0;  // frame numbers never seen between the first and last numbered frame
    double unsentFps = 0;  // camera frames of which nothing reached the client, from the camera timestamps
    double cameraFps = 0;  // frames the camera made, from its timestamps (a starved simulation makes fewer)
    double frameBytes = 0;
    double goodputMbit = 0;
    double packetLoss = 0;  // share of RTP packets missing on arrival
    double headlessFps = 0;  // frames whose first packet was lost, so their number is unknown
};

struct StallResult {
    double rssMaxMb = 0;
    double beforeP99 = 0;       // staleness before the stall
    uint64_t framesDuring = 0;  // whole frames that still arrived while the client did not read
    double firstStaleMs = 0;    // the first whole frame after reading resumed
    uint64_t staleAfter = 0;    // frames after resuming that were staler than before the stall
    double staleP50 = 0;        // the frames after that one
    double staleP99 = 0;
    double recoverSeconds = -1;  // from resuming to the first frame as fresh as before the stall
};

struct CaseResult {
    std::string error;
    double seconds = 0;
    double tcpMbit = 0;
    std::vector<StreamResult> streams;
    double rssFirstMb = 0;
    double rssMaxMb = 0;
    double rssLastMb = 0;
    double goodputRatio = 0;
    StallResult stall;
};

struct RssSample {
    int64_t us;
    double mb;
};

int64_t wallUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double windowSeconds() {
    const char* env = std::getenv("ZV_WEAK_LINK_SECONDS");
    const double seconds = env != nullptr ? std::atof(env) : 10.0;
    return seconds > 0 ? seconds : 10.0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// VmRSS of a process in MB, negative when it cannot be read.
double rssMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return -1;
}

std::string processName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// A TCP connect from the client namespace to the server's port succeeds.
bool serverListens(const WeakLinkNetwork& network, int port) {
    WeakLinkFd fd(socketInNamespace(network.clientFd(), SOCK_STREAM));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, WeakLinkNetwork::kServerAddress, &address.sin_addr);
    return fd.valid() && connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool waitForServer(const WeakLinkNetwork& network, StreamBenchProcess& server, const CaseSpec& spec,
                   std::string& error) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (const StreamSpec& s : spec.streams) {
        while (!serverListens(network, s.port)) {
            if (gStop || !server.running() || std::chrono::steady_clock::now() > deadline) {
                error = "camera-server did not listen on " + std::to_string(s.port);
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    std::this_thread::sleep_for(1s);  // the server finishes start-up after its RTSP ports
    // ip netns exec replaces itself with the server, so the pid is the server's own.
    if (!server.running() || processName(server.pid()) != "camera-server") {
        error = "camera-server ended during start-up, or its pid is not the server's";
        return false;
    }
    return true;
}

StreamResult summarize(const StreamSpec& spec, const std::vector<WeakLinkClient::Frame>& records, int64_t begin,
                       int64_t end, double seconds) {
    StreamResult r;
    r.label = spec.label;
    std::vector<double> stale;
    uint64_t complete = 0, broken = 0, bytes = 0, packets = 0, lost = 0;
    std::vector<size_t> numbered;  // indices into `inWindow`
    std::vector<const WeakLinkClient::Frame*> inWindow;
    for (const auto& f : records) {
        if (f.doneUs < begin || f.doneUs >= end) continue;
        inWindow.push_back(&f);
        if (f.numbered) numbered.push_back(inWindow.size() - 1);
        if (!f.numbered) r.headlessFps += 1 / seconds;
        packets += f.packets;
        lost += f.lost;
        if (f.complete) {
            complete++;
            bytes += f.bytes;
            stale.push_back(f.staleMs);
        } else {
            broken++;
        }
    }
    r.completeFps = static_cast<double>(complete) / seconds;
    r.brokenFps = static_cast<double>(broken) / seconds;
    r.staleP50 = percentile(stale, 0.50);
    r.staleP99 = percentile(stale, 0.99);
    r.frameBytes = complete > 0 ? static_cast<double>(bytes) / static_cast<double>(complete) : 0;
    r.goodputMbit = r.completeFps * r.frameBytes * 8 / 1e6;
    r.packetLoss = packets + lost > 0 ? static_cast<double>(lost) / static_cast<double>(packets + lost) : 0;
    if (numbered.size() >= 2) {
        // Frames without a readable number still occupied a number; only the rest never came.
        const uint64_t span = inWindow[numbered.back()]->number - inWindow[numbered.front()]->number + 1;
        const uint64_t seen = numbered.back() - numbered.front() + 1;
        r.gaps = span > seen ? span - seen : 0;
        // Numbers are given when a frame is sent, so frames the server never took from the camera
        // leave no gap in them; the camera's timestamps show those too.
        const double periodMs = 1000.0 / spec.fps;
        const double elapsedMs =
            static_cast<double>(inWindow[numbered.back()]->cameraMs - inWindow[numbered.front()]->cameraMs);
        const double cameraFrames = std::round(elapsedMs / periodMs) + 1;
        r.unsentFps = std::max(0.0, cameraFrames - static_cast<double>(seen)) / seconds;
        r.cameraFps = cameraFrames / seconds;
    }
    return r;
}

StallResult summarizeStall(const std::vector<WeakLinkClient::Frame>& records, const std::vector<RssSample>& rss,
                           int64_t begin, int64_t stallBegin, int64_t stallEnd) {
    StallResult r;
    for (const auto& s : rss) {
        if (s.us >= stallBegin && s.us <= stallEnd) r.rssMaxMb = std::max(r.rssMaxMb, s.mb);
    }
    std::vector<double> before;
    for (const auto& f : records) {
        if (f.complete && f.doneUs >= begin && f.doneUs < stallBegin) before.push_back(f.staleMs);
    }
    r.beforeP99 = percentile(before, 0.99);
    // Fresh again: no staler than before the stall, give or take a frame interval's jitter.
    const double freshMs = r.beforeP99 + 33;
    std::vector<double> after;
    bool first = true;
    for (const auto& f : records) {
        if (!f.complete) continue;
        if (f.doneUs >= stallBegin && f.doneUs < stallEnd) r.framesDuring++;
        if (f.doneUs < stallEnd) continue;
        if (first) {
            r.firstStaleMs = f.staleMs;
        } else {
            after.push_back(f.staleMs);
        }
        first = false;
        if (f.staleMs > freshMs) r.staleAfter++;
        if (r.recoverSeconds < 0 && f.staleMs <= freshMs) {
            r.recoverSeconds = static_cast<double>(f.doneUs - stallEnd) / 1e6;
        }
    }
    r.staleP50 = percentile(after, 0.50);
    r.staleP99 = percentile(after, 0.99);
    return r;
}

// A fresh board root for one server run; removed unless a failure left its log to read.
struct BoardRoot {
    std::string path;
    bool keep = false;
    BoardRoot() {
        char pattern[] = "/tmp/zv-weak-link-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~BoardRoot() {
        std::error_code ec;
        if (!keep && !path.empty()) std::filesystem::remove_all(path, ec);
    }
};

std::vector<RssSample> sampleUntil(pid_t pid, int64_t end) {
    std::vector<RssSample> samples;
    while (!gStop) {
        samples.push_back({wallUs(), rssMb(pid)});
        if (wallUs() >= end) break;
        const std::chrono::microseconds left(end - wallUs());
        std::this_thread::sleep_for(std::min<std::chrono::microseconds>(kRssPeriod, left));
    }
    return samples;
}

using Clients = std::vector<std::unique_ptr<WeakLinkClient>>;

Clients startClients(const CaseSpec& spec, const WeakLinkNetwork& network) {
    Clients clients;
    for (size_t i = 0; i < spec.streams.size(); ++i) {
        WeakLinkClient::Options o;
        o.namespaceFd = network.clientFd();
        o.host = WeakLinkNetwork::kServerAddress;
        o.port = spec.streams[i].port;
        o.path = spec.streams[i].path;
        o.udp = spec.udp;
        o.udpPort = 21000 + 2 * static_cast<int>(i);
        o.receiveBuffer = spec.stall ? kStallReceiveBuffer : 0;
        clients.push_back(std::make_unique<WeakLinkClient>(o));
        clients.back()->start();
    }
    return clients;
}

// Waits (bounded) until every client has finished a frame, whole or not.
bool waitForFrames(const Clients& clients) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (const auto& c : clients) {
        while (c->frames() == 0 && !gStop && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        if (c->frames() == 0) return false;
    }
    return true;
}

// The first client error, or that a client got nothing.
std::string clientError(const Clients& clients) {
    for (const auto& c : clients) {
        if (!c->error().empty()) return c->error();
    }
    for (const auto& c : clients) {
        if (c->frames() == 0) return "no frames from " + c->url();
    }
    return "";
}

CaseResult runCase(const CaseSpec& spec, WeakLinkNetwork& network) {
    CaseResult result;
    result.seconds = windowSeconds();
    if (gStop) {
        result.error = "interrupted";
        return result;
    }
    if (!network.shape(spec.link, result.error)) return result;
    result.tcpMbit = plainTcpMbit(network, std::min(3.0, result.seconds), gStop, result.error);
    if (result.tcpMbit < 0) return result;

    BoardRoot root;
    StreamBenchProcess server(WeakLinkNetwork::ipPath(),
                              {"netns", "exec", network.serverNamespace(), CAMERA_SERVER_PATH},
                              {"ZV_BOARD_ROOT=" + root.path, "ZV_SIM_TIMESTAMP_CLOCK=realtime"}, root.path,
                              root.path + "/server.log");
    if (root.path.empty() || !waitForServer(network, server, spec, result.error)) {
        root.keep = true;
        result.error += " (see " + root.path + "/server.log)";
        return result;
    }
    Clients clients = startClients(spec, network);
    if (waitForFrames(clients)) std::this_thread::sleep_for(kWarmUp);
    const int64_t begin = wallUs();
    const int64_t end = begin + static_cast<int64_t>(result.seconds * 1e6);
    const int64_t stallBegin = begin + static_cast<int64_t>(result.seconds * 0.2e6);
    const int64_t stallEnd = begin + static_cast<int64_t>(result.seconds * 0.7e6);
    if (spec.stall) clients.front()->stall(stallBegin, stallEnd);
    const std::vector<RssSample> rss = sampleUntil(server.pid(), clientError(clients).empty() ? end : begin);
    for (auto& c : clients) c->stop();
    server.stop();
    result.error = clientError(clients);
    if (!result.error.empty()) {
        root.keep = true;
        result.error += " (see " + root.path + "/server.log)";
        return result;
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        result.streams.push_back(summarize(spec.streams[i], clients[i]->records(), begin, end, result.seconds));
        result.goodputRatio += result.streams.back().goodputMbit / result.tcpMbit;
    }
    if (gStop || rss.empty()) {
        result.error = "interrupted";
        return result;
    }
    result.rssFirstMb = rss.front().mb;
    result.rssLastMb = rss.back().mb;
    for (const auto& s : rss) result.rssMaxMb = std::max(result.rssMaxMb, s.mb);
    if (spec.stall) result.stall = summarizeStall(clients.front()->records(), rss, begin, stallBegin, stallEnd);
    return result;
}

// Created on the first case, so listing or filtering the benchmarks touches no network.
struct Bench {
    std::unique_ptr<WeakLinkNetwork> network;
    std::string networkError;
    std::map<std::string, CaseResult> results;

    WeakLinkNetwork* link() {
        if (network == nullptr && networkError.empty()) {
            network = std::make_unique<WeakLinkNetwork>();
            if (!network->create(networkError)) network.reset();
        }
        return network.get();
    }
};

void report(benchmark::State& state, Bench& bench, const CaseSpec& spec) {
    CaseResult result;
    WeakLinkNetwork* network = bench.link();
    if (network == nullptr) {
        result.error = bench.networkError;
    } else {
        result = runCase(spec, *network);
    }
    for (auto _ : state) state.SetIterationTime(result.seconds);
    bench.results[spec.name] = result;
    if (!result.error.empty()) {
        state.SkipWithError(result.error.c_str());
        return;
    }
    for (const StreamResult& s : result.streams) {
        state.counters[s.label + "_fps"] = s.completeFps;
        state.counters[s.label + "_broken_fps"] = s.brokenFps;
        state.counters[s.label + "_stale_p50_ms"] = s.staleP50;
        state.counters[s.label + "_stale_p99_ms"] = s.staleP99;
        state.counters[s.label + "_gaps"] = static_cast<double>(s.gaps);
        state.counters[s.label + "_missed_fps"] = s.unsentFps;
    }
    state.counters["rss_max_MB"] = result.rssMaxMb;
    state.counters["rss_last_MB"] = result.rssLastMb;
    state.counters["plain_tcp_Mbps"] = result.tcpMbit;
    state.counters["goodput_vs_tcp"] = result.goodputRatio;
    if (spec.stall) {
        state.counters["stall_rss_max_MB"] = result.stall.rssMaxMb;
        state.counters["resume_first_stale_ms"] = result.stall.firstStaleMs;
        state.counters["resume_stale_p99_ms"] = result.stall.staleP99;
    }
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

void printTable(const Bench& bench) {
    std::printf("\n%-20s %-8s %-10s %5s %6s %8s %14s %11s %8s %17s %7s %13s\n", "case", "link", "stream", "cam",
                "fps", "broken/s", "stale p50/p99", "gaps (/s)", "missed/s", "RSS first/max/last", "TCP", "goodput");
    std::printf("%-20s %-8s %-10s %5s %6s %8s %14s %11s %8s %17s %7s %13s\n", "", "Mbit", "", "fps", "", "", "ms", "",
                "", "MB", "Mbit/s", "Mbit/s (x TCP)");
    for (const CaseSpec& spec : cases()) {
        const auto found = bench.results.find(spec.name);
        if (found == bench.results.end()) continue;
        const CaseResult& r = found->second;
        if (!r.error.empty()) {
            std::printf("%-20s %s\n", spec.name, r.error.c_str());
            continue;
        }
        char link[32];
        std::snprintf(link, sizeof link, "%g", spec.link.mbit);
        if (spec.link.lossPercent > 0) {
            std::snprintf(link, sizeof link, "%g+%g%%", spec.link.mbit, spec.link.lossPercent);
        }
        for (size_t i = 0; i < r.streams.size(); ++i) {
            const StreamResult& s = r.streams[i];
            char rss[48] = "";
            char tcp[16] = "";
            if (i == 0) {
                std::snprintf(rss, sizeof rss, "%.1f/%.1f/%.1f", r.rssFirstMb, r.rssMaxMb, r.rssLastMb);
                std::snprintf(tcp, sizeof tcp, "%.1f", r.tcpMbit);
            }
            std::printf("%-20s %-8s %-10s %5.1f %6.1f %8.1f %6.0f / %5.0f %4llu (%4.1f) %8.1f %17s %7s %6.1f (%.2f)\n",
                        i == 0 ? spec.name : "", i == 0 ? link : "", s.label.c_str(), s.cameraFps, s.completeFps,
                        s.brokenFps,
                        s.staleP50, s.staleP99, static_cast<unsigned long long>(s.gaps),
                        static_cast<double>(s.gaps) / r.seconds, s.unsentFps, rss, tcp, s.goodputMbit,
                        s.goodputMbit / r.tcpMbit);
        }
        for (const StreamResult& s : r.streams) {
            if (s.packetLoss > 0) {
                std::printf("%-20s %s: %.1f %% of RTP packets missing, %.1f frames/s without their first packet\n", "",
                            s.label.c_str(), 100 * s.packetLoss, s.headlessFps);
            }
        }
        if (spec.stall) {
            const StallResult& st = r.stall;
            std::printf("%-20s stall %.0f s (receive buffer %d bytes): RSS max %.1f MB during it, %llu whole frames "
                        "arrived meanwhile\n",
                        "", r.seconds * 0.5, kStallReceiveBuffer, st.rssMaxMb,
                        static_cast<unsigned long long>(st.framesDuring));
            std::printf("%-20s after resuming: first frame %.0f ms stale, the rest p50/p99 %.0f/%.0f ms; %llu frames "
                        "staler than before the stall (p99 %.0f ms); as fresh as before after %.2f s\n",
                        "", st.firstStaleMs, st.staleP50, st.staleP99, static_cast<unsigned long long>(st.staleAfter),
                        st.beforeP99, st.recoverSeconds);
        }
    }
    std::printf("link: rate + random loss. cam fps: frames the camera made, by their timestamps. gaps: frame "
                "numbers never received (over TCP: dropped by the server). missed: camera frames of which not one "
                "packet arrived (also those the server never took from the camera)\n");
    for (const CaseSpec& spec : cases()) {
        const auto found = bench.results.find(spec.name);
        if (found == bench.results.end() || !found->second.error.empty()) continue;
        const CaseResult& r = found->second;
        if (spec.staleTarget) {
            for (const auto& s : r.streams) {
                std::printf("target %s %s: staleness p99 %.0f ms < %.0f ms: %s\n", spec.name, s.label.c_str(),
                            s.staleP99, kStaleTargetMs, verdict(s.staleP99 < kStaleTargetMs));
            }
        }
        if (spec.goodputTarget) {
            std::printf("target %s: goodput %.2f of plain TCP >= %.2f: %s\n", spec.name, r.goodputRatio,
                        kGoodputTarget, verdict(r.goodputRatio >= kGoodputTarget));
        }
        const double growth = r.rssMaxMb - r.rssFirstMb;
        std::printf("target %s: RSS growth %.1f MB < %.0f MB: %s\n", spec.name, growth, kRssGrowthTargetMb,
                    verdict(growth < kRssGrowthTargetMb));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (geteuid() != 0) {
        std::printf("weak_link_bench: skipped: needs root to create network namespaces and shape links\n");
        return 0;
    }
    if (WeakLinkNetwork::ipPath().empty() || WeakLinkNetwork::tcPath().empty()) {
        std::printf("weak_link_bench: skipped: the ip and tc tools (iproute2) are not installed\n");
        return 0;
    }
    // Loops notice the flag, so the namespaces and the server are removed on the way out.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    WeakLinkNetwork::removeStale();
    // The lossless depth stream's size depends on the picture: the server's simulated camera sends
    // depth with a real sensor's defects unless the caller chose otherwise (raw Y16 is the same
    // size either way).
    setenv("ZV_SIM_DEPTH", "sensor", 0);
    Bench bench;
    for (const CaseSpec& spec : cases()) {
        benchmark::RegisterBenchmark((std::string("BM_WeakLink/") + spec.name).c_str(),
                                     [&bench, &spec](benchmark::State& state) { report(state, bench, spec); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable(bench);
    return 0;
}
