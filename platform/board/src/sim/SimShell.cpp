// Runs the board's shell commands on the simulated board without a host shell.
#include "SimShell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "ActionLog.h"
#include "board_io/UniqueFd.h"
#include "board_io/BoardRoot.h"

// posix_spawnp hands this process's environment to every stage.
extern char** environ;

namespace board {

namespace {

// The status a shell reports for a command it cannot run.
constexpr int kRefused = 127;

std::string baseName(const std::string& word) {
    const size_t slash = word.rfind('/');
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

bool isPlainChar(char c) {
    // Characters a shell would give a meaning to are refused rather than interpreted.
    static const char kSpecial[] = ";&|<>$`'\"\\*?(){}[]~!#";
    // Only printable ASCII other than space passes, so control and non-ASCII bytes are refused as
    // well.
    return c >= 0x21 && c <= 0x7e && strchr(kSpecial, c) == nullptr;
}

// Checks each '/'-separated component for exactly "..": "a/../b" and "of=/x/.." match, "..a" does
// not.
bool hasParentStep(const std::string& path) {
    size_t start = 0;
    // The <= lets the component after the last slash be checked; start then moves past the end and
    // the loop stops.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

void refuse(const std::string& what, const std::string& why) {
    fprintf(stderr, "sim shell: refused \"%s\": %s\n", what.c_str(), why.c_str());
}

}  // namespace

// Splits on blanks into words plus "&&" and "|" tokens; "||", a lone "&" or any other special
// character returns false, leaving the tokens read so far in tokens.
bool SimShell::tokenize(const std::string& command, std::vector<std::string>& tokens) {
    std::string word;
    auto flush = [&] {
        if (!word.empty()) {
            tokens.push_back(word);
            word.clear();
        }
    };
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            flush();
        } else if (c == '&' && i + 1 < command.size() && command[i + 1] == '&') {
            flush();
            tokens.emplace_back("&&");
            ++i;
        } else if (c == '|' && (i + 1 >= command.size() || command[i + 1] != '|')) {
            flush();
            tokens.emplace_back("|");
        } else if (isPlainChar(c)) {
            word += c;
        } else {
            return false;
        }
    }
    flush();
    return true;
}

bool SimShell::isBoardAction(const std::vector<std::string>& tokens) {
    static const std::set<std::string> kActions = {"reboot", "poweroff", "halt", "sysupgrade", "mtd"};
    return std::any_of(tokens.begin(), tokens.end(),
                       [](const std::string& t) { return kActions.count(baseName(t)) != 0; });
}

bool SimShell::parse(const std::vector<std::string>& tokens, std::vector<Pipeline>& chain) {
    // Begins with one pipeline holding one empty stage; "cat /a | grep x && sync" builds [[cat
    // /a], [grep x]] and [[sync]].
    chain.assign(1, Pipeline(1));
    for (const std::string& token : tokens) {
        if (token == "&&" || token == "|") {
            if (chain.back().back().empty()) {
                return false;  // an operator without a command before it
            }
            if (token == "&&") {
                chain.emplace_back(1);
            } else {
                chain.back().emplace_back();
            }
        } else {
            chain.back().back().push_back(token);
        }
    }
    // An empty command or a trailing operator leaves the last stage empty and fails.
    return !chain.back().back().empty();
}

bool SimShell::mapArguments(Stage& stage) {
    static const std::set<std::string> kPrograms = {"rm",   "dd",  "cp",  "touch", "hexdump", "cat",
                                                    "grep", "cut", "sync", "sleep", "mkdir",  "echo"};
    // Reduced to its base name, so "/bin/cat" runs as "cat", found on PATH.
    stage[0] = baseName(stage[0]);
    if (kPrograms.count(stage[0]) == 0) {
        refuse(stage[0], "not a board file command");
        return false;
    }
    for (size_t i = 1; i < stage.size(); ++i) {
        std::string& arg = stage[i];
        if (hasParentStep(arg)) {
            refuse(arg, "\"..\" leaves the board root");
            return false;
        }
        // dd names its files as if=/path and of=/path.
        const size_t eq = arg.find("=/");
        // An absolute argument is moved whole; otherwise the path after the first "=/" is moved
        // and the prefix kept: "of=/tmp/x" becomes "of=" plus the board-root path of "/tmp/x".
        const size_t at = arg[0] == '/' ? 0 : (eq != std::string::npos ? eq + 1 : std::string::npos);
        if (at != std::string::npos) {
            arg = arg.substr(0, at) + BoardRoot::path(arg.substr(at));
        }
    }
    return true;
}

int SimShell::runBuiltin(const Stage& stage) {
    if (stage[0] == "sync") {
        // syncfs flushes the whole filesystem holding the board root.
        UniqueFd rootFd(::open(BoardRoot::root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (rootFd.get() >= 0) {
            syncfs(rootFd.get());
        }
    } else {
        // The board's settle-down pauses are shortened: nothing on the simulated board needs them.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Both builtins always report success; sleep's argument is ignored.
    return 0;
}

int SimShell::run(const std::string& command, std::string* output) {
    std::vector<std::string> tokens;
    const bool clean = tokenize(command, tokens);
    // Checked on whatever tokenize produced, even when it stopped early, and on every token, so
    // "reboot; x" and "echo reboot" are both recorded rather than refused.
    if (isBoardAction(tokens)) {
        return ActionLog::record(command) ? 0 : -1;
    }
    std::vector<Pipeline> chain;
    if (!clean || !parse(tokens, chain)) {
        refuse(command, "unsupported shell syntax");
        return kRefused;
    }
    // Every stage is checked before anything runs, so a refused stage anywhere keeps the earlier
    // pipelines from running too.
    for (Pipeline& pipeline : chain) {
        for (Stage& stage : pipeline) {
            if (!mapArguments(stage)) {
                return kRefused;
            }
        }
    }
    int status = 0;
    // As with "&&", the chain stops at the first non-zero status.
    for (const Pipeline& pipeline : chain) {
        status = runPipeline(pipeline, output);
        if (status != 0) {
            break;
        }
    }
    return status;
}

}  // namespace board

namespace board {

namespace {

// Starts one stage with its standard input and output; every other descriptor is close-on-exec.
pid_t spawnStage(const std::vector<std::string>& stage, int in, int out) {
    // argv points into the stage's strings, which must outlive the spawn call.
    std::vector<char*> argv;
    for (const std::string& arg : stage) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) {
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    } else {
        // A stage without input reads /dev/null instead of this process's standard input; without
        // an output descriptor it inherits standard output.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    }
    pid_t pid = -1;
    // posix_spawnp returns an error number rather than setting errno, hence strerror(rc).
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        fprintf(stderr, "sim shell: cannot run %s: %s\n", argv[0], strerror(rc));
        return -1;
    }
    return pid;
}

int waitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A stage killed by a signal yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void readAll(int fd, std::string& output) {
    std::array<char, 4096> buf;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n > 0) {
            output.append(buf.data(), static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

}  // namespace

int SimShell::runPipeline(const Pipeline& pipeline, std::string* output) {
    // Only a lone sync or sleep is handled in-process; inside a larger pipeline they are spawned
    // like any other command.
    if (pipeline.size() == 1 && (pipeline[0][0] == "sync" || pipeline[0][0] == "sleep")) {
        return runBuiltin(pipeline[0]);
    }
    UniqueFd captureRead;
    UniqueFd captureWrite;
    if (output != nullptr) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return -1;
        }
        captureRead.reset(fds[0]);
        captureWrite.reset(fds[1]);
    }
    std::vector<pid_t> pids;
    UniqueFd previous;  // read end feeding the next stage
    for (size_t i = 0; i < pipeline.size(); ++i) {
        UniqueFd nextRead;
        UniqueFd stageOut;
        // Every stage but the last writes into a fresh pipe whose read end feeds the next stage;
        // the last writes to the capture pipe, or inherits standard output when there is none.
        if (i + 1 < pipeline.size()) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) {
                break;
            }
            nextRead.reset(fds[0]);
            stageOut.reset(fds[1]);
        }
        const int out = stageOut.valid() ? stageOut.get() : captureWrite.get();
        pids.push_back(spawnStage(pipeline[i], previous.get(), out));
        // stageOut closes at the end of the iteration, so the parent keeps no write end and the
        // next stage sees end of file once its writer exits.
        previous = std::move(nextRead);
    }
    // The parent's write ends close before reading, or readAll would never see end of file;
    // reading before waiting keeps a stage from blocking forever on a full pipe.
    captureWrite.reset();
    previous.reset();
    if (captureRead.valid()) {
        readAll(captureRead.get(), *output);
    }
    int status = 0;
    for (pid_t pid : pids) {
        // The pipeline's status is its last stage's; a stage that could not be spawned counts as
        // 127.
        status = pid < 0 ? kRefused : waitStatus(pid);
    }
    // A pipe failure ended the loop early; the stages already started are still waited for, then
    // -1 is returned.
    if (pids.size() != pipeline.size()) {
        return -1;
    }
    return status;
}

}  // namespace board
