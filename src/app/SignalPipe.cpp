// Self-pipe between the signal handlers and the supervision loop.
#include "app/SignalPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "app/KeyStatus.h"

namespace {

// The handlers' write end: -1 before install and again from destruction on, so a signal then only
// sets its flag.
std::atomic<int> gWriteFd{-1};
// Set by SIGINT and SIGTERM; lock-free, so a handler may write it.
std::atomic<bool> gStopRequested{false};

// Only async-signal-safe work here: an atomic store and one write(2).
void notePending(int signo) {
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        // write may change errno, and the interrupted code may be reading it, so errno is
        // restored.
        const int savedErrno = errno;
        // The pipe is non-blocking: when it is full the byte is dropped, but the caller's flag is
        // already set.
        [[maybe_unused]] ssize_t written = write(fd, &byte, 1);
        errno = savedErrno;
    }
}

void onInterrupt(int /*signo*/, siginfo_t* info, void* /*context*/) {
    // The flag is stored before the byte is written, so a loop woken by the byte already sees
    // stopRequested.
    gStopRequested.store(true);
    notePending(info->si_signo);
}

void onKey(int signo) {
    key_status.store(1);
    notePending(signo);
}

}  // namespace

// The pipe exists before any handler is installed, so an early signal finds gWriteFd set. If pipe2
// fails, the handlers only set their flags. The return value reflects SIGUSR1 alone.
bool SignalPipe::install() {
    gStopRequested.store(false);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        mRead.reset(fds[0]);
        mWrite.reset(fds[1]);
        gWriteFd.store(fds[1]);
    }
    struct sigaction interrupt = {};
    interrupt.sa_sigaction = onInterrupt;
    interrupt.sa_flags = SA_SIGINFO;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
    sigaction(SIGTERM, &interrupt, nullptr);

    struct sigaction key = {};
    key.sa_handler = onKey;
    key.sa_flags = 0;
    sigemptyset(&key.sa_mask);
    return sigaction(SIGUSR1, &key, nullptr) != -1;
}

// Drains first, then returns the oldest signal: SIGUSR1 followed by SIGINT gives 10, then 2.
int SignalPipe::takePending() {
    drain();
    if (mPending.empty()) {
        return 0;
    }
    const int signo = mPending.front();
    mPending.pop_front();
    return signo;
}

bool SignalPipe::stopRequested() const { return gStopRequested.load(); }

// Bytes read while sleeping are kept in mPending, so takePending still reports them.
bool SignalPipe::sleepUnlessStopping(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!stopRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return true;
        }
        pollfd ready{mRead.get(), POLLIN, 0};
        // With no pipe, poll gets zero descriptors and only sleeps out the timeout.
        if (poll(&ready, mRead.valid() ? 1 : 0, static_cast<int>(left.count())) > 0) {
            drain();
        }
    }
    return false;
}

bool SignalPipe::waitUntil(std::chrono::steady_clock::time_point deadline) {
    // A deadline already past is clamped to zero, so ppoll returns at once. With 1.5 s left,
    // tv_sec is 1 and tv_nsec is 500000000.
    const auto left = std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   deadline - std::chrono::steady_clock::now()),
                               std::chrono::nanoseconds::zero());
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
    timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
    pollfd ready{mRead.get(), POLLIN, 0};
    // Interrupted (-1) means a handler ran, and it may have written to the pipe.
    return ppoll(&ready, mRead.valid() ? 1 : 0, &timeout, nullptr) != 0 || !mPending.empty();
}

// The read end is non-blocking, so the loop ends when the pipe is empty instead of waiting.
void SignalPipe::drain() {
    unsigned char byte = 0;
    while (mRead.valid() && read(mRead.get(), &byte, 1) == 1) {
        mPending.push_back(byte);
    }
}

// The body runs before the members close the descriptors, so the handlers stop writing first.
SignalPipe::~SignalPipe() { gWriteFd.store(-1); }
