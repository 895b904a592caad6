// Namespaces, veth pair and tc shaping of the weak-link benchmark, through the ip and tc tools.
#include "weak_link_network.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kPrefix = "zvwl";
constexpr const char* kServerLink = "veth0";
constexpr const char* kClientLink = "veth1";
constexpr auto kToolTimeout = std::chrono::seconds(10);

std::string findTool(const char* name) {
    std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // Root's tools live in sbin, which a user's PATH may leave out.
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= dirs.size()) {
        size_t end = dirs.find(':', begin);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
        if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    return "";
}

// Runs a tool, its standard error kept for the message; bounded by kToolTimeout.
bool runTool(const std::vector<std::string>& args, std::string& error) {
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (args.empty() || args[0].empty() || pipe2(out, O_CLOEXEC) != 0) {
        error = "cannot run " + (args.empty() ? std::string("nothing") : args[0]);
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(out[1], STDERR_FILENO) < 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string message;
    const auto deadline = std::chrono::steady_clock::now() + kToolTimeout;
    bool timedOut = pid < 0;
    while (pid > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        message.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (!timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    std::string command;
    for (const auto& a : args) command += (command.empty() ? "" : " ") + a;
    message = message.substr(0, message.find('\n'));
    error = command + ": " + (timedOut ? "no answer" : message.empty() ? "failed" : message);
    return false;
}

// The pid a namespace name of this program carries, 0 when the name is not one of ours.
long ownerOf(const std::string& name) {
    if (name.rfind(kPrefix, 0) != 0 || name.size() < std::strlen(kPrefix) + 2) return 0;
    const std::string digits = name.substr(std::strlen(kPrefix), name.size() - std::strlen(kPrefix) - 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::atol(digits.c_str());
}

// A cBPF classifier in direct-action mode: drop (TC_ACT_SHOT) when a random 32-bit number falls in
// the top `percent` of its range, else pass (TC_ACT_OK). netem would say this in one word, but it is
// often left out of kernels, while cls_bpf and the "ld rand" extension are in most.
std::string lossBytecode(double percent) {
    const double keep = 1.0 - percent / 100.0;
    const auto threshold = static_cast<unsigned long long>(std::llround(keep * 4294967296.0));
    const unsigned long long randomLoad = 4294963256ULL;  // SKF_AD_OFF + SKF_AD_RANDOM
    return "4,32 0 0 " + std::to_string(randomLoad) + ",53 0 1 " + std::to_string(threshold) + ",6 0 0 2,6 0 0 0";
}

// Kills the processes still living in a namespace: a server its killed run left behind.
void killProcessesIn(const std::string& name) {
    struct stat target {};
    if (stat(("/run/netns/" + name).c_str(), &target) != 0) return;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat ns {};
        if (stat(("/proc/" + pid + "/ns/net").c_str(), &ns) == 0 && ns.st_ino == target.st_ino &&
            ns.st_dev == target.st_dev) {
            kill(static_cast<pid_t>(std::atol(pid.c_str())), SIGKILL);
        }
    }
    closedir(proc);
}

}  // namespace

std::string WeakLinkNetwork::ipPath() { return findTool("ip"); }

std::string WeakLinkNetwork::tcPath() { return findTool("tc"); }

void WeakLinkNetwork::removeStale() {
    DIR* dir = opendir("/run/netns");
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (dirent* entry = readdir(dir)) {
        const long pid = ownerOf(entry->d_name);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(entry->d_name);
    }
    closedir(dir);
    std::string ignored;
    for (const auto& name : stale) {
        killProcessesIn(name);
        runTool({ipPath(), "netns", "del", name}, ignored);
    }
}

WeakLinkNetwork::~WeakLinkNetwork() {
    if (mServerFd >= 0) close(mServerFd);
    if (mClientFd >= 0) close(mClientFd);
    std::string error;
    if (mClientCreated && !run({ipPath(), "netns", "del", mClientName}, error)) {
        std::fprintf(stderr, "weak_link_bench: %s\n", error.c_str());
    }
    if (mServerCreated && !run({ipPath(), "netns", "del", mServerName}, error)) {
        std::fprintf(stderr, "weak_link_bench: %s\n", error.c_str());
    }
}

bool WeakLinkNetwork::run(const std::vector<std::string>& args, std::string& error) { return runTool(args, error); }

bool WeakLinkNetwork::create(std::string& error) {
    const std::string ip = ipPath();
    const std::string id = kPrefix + std::to_string(getpid());
    mServerName = id + "s";
    mClientName = id + "c";
    mServerCreated = run({ip, "netns", "add", mServerName}, error);
    if (!mServerCreated) return false;
    mClientCreated = run({ip, "netns", "add", mClientName}, error);
    if (!mClientCreated) return false;
    const std::string& s = mServerName;
    const std::string& c = mClientName;
    const std::string serverCidr = std::string(kServerAddress) + "/24";
    const std::string clientCidr = std::string(kClientAddress) + "/24";
    const std::vector<std::vector<std::string>> steps{
        {ip, "-n", s, "link", "add", kServerLink, "type", "veth", "peer", "name", kClientLink, "netns", c},
        // One segment per packet: the shaper and the loss act on wire-sized packets, not on 64 KB
        // offload blocks that a single random drop would wipe out whole.
        {ip, "-n", s, "link", "set", kServerLink, "gso_max_segs", "1", "gso_max_size", "1500"},
        {ip, "-n", s, "addr", "add", serverCidr, "dev", kServerLink},
        {ip, "-n", c, "addr", "add", clientCidr, "dev", kClientLink},
        {ip, "-n", s, "link", "set", "lo", "up"},
        {ip, "-n", c, "link", "set", "lo", "up"},
        {ip, "-n", s, "link", "set", kServerLink, "up"},
        {ip, "-n", c, "link", "set", kClientLink, "up"},
    };
    for (const auto& step : steps) {
        if (!run(step, error)) return false;
    }
    mServerFd = open(("/run/netns/" + s).c_str(), O_RDONLY | O_CLOEXEC);
    mClientFd = open(("/run/netns/" + c).c_str(), O_RDONLY | O_CLOEXEC);
    if (mServerFd < 0 || mClientFd < 0) {
        error = "cannot open /run/netns/" + s + " or " + c + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool WeakLinkNetwork::shape(const LinkShape& link, std::string& error) {
    const std::string tc = tcPath();
    const double bytesPerSecond = link.mbit * 1e6 / 8;
    // The rate leaves the box in bursts of about 4 ms, the size of a Wi-Fi aggregate; up to 50 ms
    // of packets wait in the queue in front of the radio, as a driver with airtime queue limits
    // keeps, and anything beyond is dropped there (the sender sees that, as on the box).
    const long burst = std::max(8192L, std::lround(bytesPerSecond * 0.004));
    const std::vector<std::string> rate{tc,    "-n",   mServerName, "qdisc",   "replace",
                                        "dev", kServerLink,  "root", "tbf", "rate",
                                        std::to_string(std::lround(link.mbit * 1000)) + "kbit",
                                        "burst", std::to_string(burst), "latency", "50ms"};
    if (!run(rate, error)) return false;
    // Loss sits at the client's end, after the queue: packets lost in the air are unknown to the
    // sender until the receiver's acknowledgements say so.
    std::string ignored;
    run({tc, "-n", mClientName, "qdisc", "del", "dev", kClientLink, "clsact"}, ignored);
    if (link.lossPercent <= 0) return true;
    return run({tc, "-n", mClientName, "qdisc", "add", "dev", kClientLink, "clsact"}, error) &&
           run({tc, "-n", mClientName, "filter", "add", "dev", kClientLink, "ingress", "protocol", "ip", "bpf",
                "bytecode", lossBytecode(link.lossPercent), "da"},
               error);
}

int socketInNamespace(int nsFd, int type) {
    const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (own < 0) return -1;
    int fd = -1;
    if (setns(nsFd, CLONE_NEWNET) == 0) {
        fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (setns(own, CLONE_NEWNET) != 0) {
            // Every later socket and child of this thread would land on the test link.
            std::fprintf(stderr, "weak_link_bench: cannot return to the own network namespace\n");
            std::abort();
        }
    }
    close(own);
    return fd;
}
