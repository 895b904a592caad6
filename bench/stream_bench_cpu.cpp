// CPU time of one process over a measuring window, minus the threads whose names start with a prefix.
#include "stream_bench_cpu.h"

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

StreamBenchCpu::StreamBenchCpu(pid_t pid, std::string excludedPrefix) : mPid(pid), mPrefix(std::move(excludedPrefix)) {}

// The process clock also holds the time of threads that ended inside the window.
uint64_t StreamBenchCpu::processNs() const {
    clockid_t clock;
    timespec ts{};
    if (clock_getcpuclockid(mPid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// The first field of schedstat is the thread's time on a CPU in nanoseconds, the measure the
// process clock sums.
uint64_t StreamBenchCpu::threadNs(const std::string& taskDir, std::string* comm) {
    std::ifstream schedstat(taskDir + "/schedstat");
    uint64_t ns = 0;
    if (!(schedstat >> ns)) return 0;
    std::ifstream name(taskDir + "/comm");
    std::getline(name, *comm);
    return ns;
}

void StreamBenchCpu::sample() {
    std::error_code ec;
    const std::string taskDir = "/proc/" + std::to_string(mPid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(taskDir, ec)) {
        std::string comm;
        const uint64_t t = threadNs(entry.path().string(), &comm);
        if (t == 0) continue;  // ended while being read
        Thread& thread = mThreads[std::stol(entry.path().filename().string())];
        thread.name = comm;
        thread.last = std::max(thread.last, t);
    }
}

void StreamBenchCpu::begin() {
    mThreads.clear();
    sample();
    for (auto& [tid, thread] : mThreads) thread.begin = thread.last;
    mTotalBegin = processNs();
}

void StreamBenchCpu::end() {
    mTotalEnd = processNs();
    sample();
}

std::map<std::string, double> StreamBenchCpu::byThreadName() const {
    std::map<std::string, double> seconds;
    for (const auto& [tid, thread] : mThreads) {
        seconds[thread.name] += static_cast<double>(thread.last - thread.begin) / 1e9;
    }
    return seconds;
}

double StreamBenchCpu::excludedSeconds() const {
    if (mPrefix.empty()) return 0;
    double excluded = 0;
    for (const auto& [name, s] : byThreadName()) {
        if (name.rfind(mPrefix, 0) == 0) excluded += s;
    }
    return excluded;
}

double StreamBenchCpu::seconds() const {
    return static_cast<double>(mTotalEnd - mTotalBegin) / 1e9 - excludedSeconds();
}
