// A child process of the stream benchmark (the camera server or the reference server): start, stop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class StreamBenchProcess {
public:
    // Runs program with args and the current environment plus extraEnv ("NAME=value"), its output
    // going to logPath, in directory workDir.
    StreamBenchProcess(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& extraEnv, const std::string& workDir,
                       const std::string& logPath);
    // Stops the process if it still runs.
    ~StreamBenchProcess();
    StreamBenchProcess(const StreamBenchProcess&) = delete;
    StreamBenchProcess& operator=(const StreamBenchProcess&) = delete;

    pid_t pid() const { return mPid; }
    bool running();
    // SIGINT, then SIGKILL after the grace period; the exit status, or -1 when killed or never started.
    int stop(std::chrono::seconds grace = std::chrono::seconds(20));
    // Waits until a TCP connect to 127.0.0.1:port succeeds.
    static bool waitForPort(int port, std::chrono::milliseconds timeout);

private:
    pid_t mPid = -1;
    bool mExited = false;
};
