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
    // Re-reads the excluded threads so that one ending before end() still counts up to here.
    void sample();
    // Ends the window.
    void end();
    // Seconds of CPU (user + system) in the window, excluded threads taken off.
    double seconds() const;
    double excludedSeconds() const;

private:
    static uint64_t ticks(const std::string& statPath, std::string* comm);

    pid_t mPid;
    std::string mPrefix;
    uint64_t mTotalBegin = 0;
    uint64_t mTotalEnd = 0;
    std::map<long, uint64_t> mExcludedBegin;  // tid -> ticks at begin (0 for threads born later)
    std::map<long, uint64_t> mExcludedLast;   // tid -> ticks at the last sample
};
