// CPU time of one process over a measuring window, minus the threads whose names start with a prefix.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

class StreamBenchCpu {
public:
    // excludedPrefix: threads named so are left out ("" leaves nothing out).
    StreamBenchCpu(pid_t pid, std::string excludedPrefix);

    // Starts the window: the process total and every excluded thread's time now.
    void begin();
    // Re-reads the threads so that one ending before end() still counts up to here.
    void sample();
    // Ends the window.
    void end();
    // Seconds of CPU (user + system) in the window, excluded threads taken off.
    double seconds() const;
    double excludedSeconds() const;
    // Seconds of CPU in the window per thread name (threads seen by begin(), sample() or end()).
    std::map<std::string, double> byThreadName() const;

private:
    // Nanoseconds: a stream of little CPU uses a few scheduler ticks per window, too coarse to compare.
    uint64_t processNs() const;
    static uint64_t threadNs(const std::string& taskDir, std::string* comm);

    pid_t mPid;
    std::string mPrefix;
    uint64_t mTotalBegin = 0;
    uint64_t mTotalEnd = 0;
    struct Thread {
        std::string name;
        uint64_t begin = 0;  // 0 for threads born after begin()
        uint64_t last = 0;
    };
    std::map<long, Thread> mThreads;  // by tid
};
