// CPU time of one process over a measuring window, minus the threads whose names start with a prefix.
#include "stream_bench_cpu.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

StreamBenchCpu::StreamBenchCpu(pid_t pid, std::string excludedPrefix) : mPid(pid), mPrefix(std::move(excludedPrefix)) {}

// utime + stime of a /proc stat file; the name in parentheses may itself hold spaces.
uint64_t StreamBenchCpu::ticks(const std::string& statPath, std::string* comm) {
    std::ifstream in(statPath);
    std::string line;
    if (!std::getline(in, line)) return 0;
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return 0;
    if (comm != nullptr) *comm = line.substr(open + 1, close - open - 1);
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    uint64_t utime = 0;
    uint64_t stime = 0;
    for (int i = 0; i <= 12 && fields >> field; ++i) {
        if (i == 11) utime = std::stoull(field);
        if (i == 12) stime = std::stoull(field);
    }
    return utime + stime;
}

void StreamBenchCpu::sample() {
    std::error_code ec;
    const std::string taskDir = "/proc/" + std::to_string(mPid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(taskDir, ec)) {
        std::string comm;
        const uint64_t t = ticks(entry.path().string() + "/stat", &comm);
        Thread& thread = mThreads[std::stol(entry.path().filename().string())];
        thread.name = comm;
        thread.last = std::max(thread.last, t);
    }
}

void StreamBenchCpu::begin() {
    mThreads.clear();
    sample();
    for (auto& [tid, thread] : mThreads) thread.begin = thread.last;
    mTotalBegin = ticks("/proc/" + std::to_string(mPid) + "/stat", nullptr);
}

void StreamBenchCpu::end() {
    mTotalEnd = ticks("/proc/" + std::to_string(mPid) + "/stat", nullptr);
    sample();
}

std::map<std::string, double> StreamBenchCpu::byThreadName() const {
    std::map<std::string, double> seconds;
    for (const auto& [tid, thread] : mThreads) {
        seconds[thread.name] += static_cast<double>(thread.last - thread.begin) / static_cast<double>(sysconf(_SC_CLK_TCK));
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
    const double total = static_cast<double>(mTotalEnd - mTotalBegin) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return total - excludedSeconds();
}
