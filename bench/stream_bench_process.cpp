// A child process of the stream benchmark (the camera server or the reference server): start, stop.
#include "stream_bench_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

using namespace std::chrono_literals;

StreamBenchProcess::StreamBenchProcess(const std::string& program, const std::vector<std::string>& args,
                                       const std::vector<std::string>& extraEnv, const std::string& workDir,
                                       const std::string& logPath) {
    // Everything the child needs is built before fork: only async-signal-safe calls follow it.
    std::vector<std::string> envStrings(extraEnv);
    // A parent variable is dropped when an extra entry starts with its "NAME=" prefix. Because the
    // '=' is part of the prefix, FOO=1 does not override FOOBAR.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool overridden = false;
        for (const auto& extra : extraEnv) overridden = overridden || extra.rfind(name, 0) == 0;
        if (!overridden) envStrings.push_back(entry);
    }
    // argv and envp point into the string buffers, which must stay alive until execve.
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    // O_CLOEXEC keeps this descriptor itself out of the exec'd child. The dup2 copies lack that
    // flag, so stdout and stderr still reach the log.
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
        // Without a log, no child starts: mPid stays -1, running() is false and stop() returns -1.
        return;
    }
    mPid = fork();
    if (mPid == 0) {
        // Exit status 127 reports a failed chdir, dup2 or execve. execve does no PATH search, so
        // program must be a path.
        if (chdir(workDir.c_str()) != 0 || dup2(log, STDOUT_FILENO) < 0 || dup2(log, STDERR_FILENO) < 0) {
            _exit(127);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(log);
}

StreamBenchProcess::~StreamBenchProcess() { stop(); }

bool StreamBenchProcess::running() {
    if (mPid <= 0 || mExited) {
        return false;
    }
    int status = 0;
    // Once reaped, mExited stops any further waitpid on a pid that could be reused.
    if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mExited = true;
    }
    return !mExited;
}

int StreamBenchProcess::stop(std::chrono::seconds grace) {
    if (mPid <= 0 || mExited) {
        return -1;
    }
    kill(mPid, SIGINT);
    const auto end = std::chrono::steady_clock::now() + grace;
    int status = 0;
    // Polls every 20 ms. After the grace period it sends SIGKILL and blocks until the child is
    // reaped. A death by any signal, including an unhandled SIGINT, returns -1.
    while (waitpid(mPid, &status, WNOHANG) != mPid) {
        if (std::chrono::steady_clock::now() > end) {
            kill(mPid, SIGKILL);
            waitpid(mPid, &status, 0);
            mExited = true;
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    mExited = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool StreamBenchProcess::waitForPort(int port, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each try uses a fresh socket, and at least one connect is made even with a zero timeout.
        // Retries come every 50 ms.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (fd >= 0) close(fd);
        if (ok) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
}
