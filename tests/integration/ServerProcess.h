// The real camera-server on a fresh simulated board: start, log access, graceful stop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

class ServerProcess {
public:
    // Starts camera-server with a new board root; model "" keeps the default camera.
    explicit ServerProcess(const std::string& model = "");
    // Ends the process (SIGINT, then SIGKILL if it hangs) and removes the board root.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& root() const { return mRoot; }
    pid_t pid() const { return mPid; }
    // Everything the server wrote to standard output and standard error so far.
    std::string output() const;
    size_t count(const std::string& text) const;
    // Waits until the output holds `text` at least `times` times.
    bool waitFor(const std::string& text, size_t times, std::chrono::milliseconds timeout) const;
    // Waits until a TCP connect to 127.0.0.1:port succeeds (or, with listening false, fails).
    static bool waitForPort(int port, bool listening, std::chrono::milliseconds timeout);
    bool running();
    // Sends signo (SIGINT unless given) and waits for the exit; the exit status, or -1 when it had
    // to be killed.
    int stop(int signo = 2);
    // Sends a signal to the running server; 0 or -1.
    int signal(int signo) const;
    // Runs the simulator CLI against this board; its exit status.
    int zvsim(const std::string& args) const;

private:
    std::string mRoot;
    pid_t mPid = -1;
    bool mExited = false;
};
