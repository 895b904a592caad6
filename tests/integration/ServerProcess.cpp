// The real camera-server on a fresh simulated board.
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

// The child sets the environment, log and working directory, then replaces itself with
// camera-server; the parent only keeps the pid, so the constructor returns before the server is up
// and callers wait with waitForPort or waitFor.
ServerProcess::ServerProcess(const std::string& model) {
    char pattern[] = "/tmp/zv-it-XXXXXX";
    mRoot = mkdtemp(pattern);
    const std::string out = mRoot + "/server.log";
    mPid = fork();
    if (mPid == 0) {
        setenv("ZV_BOARD_ROOT", mRoot.c_str(), 1);
#if defined(ZV_SANITIZED)
        // See __asan_default_options of the tests: GLib start-up blocks need full stacks to be recognised.
        setenv("ASAN_OPTIONS", "fast_unwind_on_malloc=0", 1);
#endif
        if (!model.empty()) {
            setenv("ZV_SIM_CAMERA", model.c_str(), 1);
        }
        // Standard output and standard error share this one descriptor; with O_APPEND each write
        // lands at the current end, so the two streams interleave and do not overwrite each other.
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        // The server runs with the board root as its working directory; 127 is the exit code the
        // parent sees when the log or the root cannot be used, or when execl fails.
        if (fd < 0 || chdir(mRoot.c_str()) != 0) {
            _exit(127);
        }
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        execl(CAMERA_SERVER_PATH, "camera-server", static_cast<char*>(nullptr));
        _exit(127);
    }
}

ServerProcess::~ServerProcess() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(mRoot, ec);
}

std::string ServerProcess::output() const {
    std::ifstream in(mRoot + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t ServerProcess::count(const std::string& text) const {
    const std::string all = output();
    size_t n = 0;
    // Each search resumes after the previous match, so matches do not overlap: "aa" in "aaaa"
    // counts 2, not 3.
    for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + text.size())) {
        ++n;
    }
    return n;
}

bool ServerProcess::waitFor(const std::string& text, size_t times, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Re-reads the whole log on every 20 ms round, so each check sees all output written so far.
    while (count(text) < times) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool ServerProcess::waitForPort(int port, bool listening, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A new socket for each try, since a socket whose connect failed is not reused.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        if (ok == listening) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
}

// Once waitpid has reaped the child it cannot be waited for again, so the exit is remembered in
// mExited for later calls here and in stop.
bool ServerProcess::running() {
    if (mExited) {
        return false;
    }
    int status = 0;
    if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mExited = true;
    }
    return !mExited;
}

int ServerProcess::stop(int signo) {
    // Returns -1 without signalling when no child was started or it was already reaped; this makes
    // the destructor's call harmless after an explicit stop.
    if (mPid <= 0 || mExited) {
        return -1;
    }
    kill(mPid, signo);
    const auto end = std::chrono::steady_clock::now() + 20s;
    int status = 0;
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
    // A server ended by a signal, rather than by exit, also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ServerProcess::signal(int signo) const {
    return mPid > 0 && !mExited ? kill(mPid, signo) : -1;
}

int ServerProcess::zvsim(const std::string& args) const {
    // Only the board root and the tool path are quoted; args is spliced in raw, so the shell
    // splits it into words. system returns the wait status, which is 0 for a zero exit.
    const std::string command = "ZV_BOARD_ROOT='" + mRoot + "' '" ZVSIM_PATH "' " + args + " >/dev/null 2>&1";
    return system(command.c_str());
}
