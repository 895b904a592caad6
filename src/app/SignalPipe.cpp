// Self-pipe between the signal handlers and the supervision loop.
#include "app/SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "app/KeyStatus.h"

namespace {

std::atomic<int> gWriteFd{-1};

// Only async-signal-safe work here: an atomic store and one write(2).
void notePending(int signo) {
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        const int savedErrno = errno;
        [[maybe_unused]] ssize_t written = write(fd, &byte, 1);
        errno = savedErrno;
    }
}

void onInterrupt(int /*signo*/, siginfo_t* info, void* /*context*/) { notePending(info->si_signo); }

void onKey(int signo) {
    key_status.store(1);
    notePending(signo);
}

}  // namespace

bool SignalPipe::install() {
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

    struct sigaction key = {};
    key.sa_handler = onKey;
    key.sa_flags = 0;
    sigemptyset(&key.sa_mask);
    return sigaction(SIGUSR1, &key, nullptr) != -1;
}

int SignalPipe::takePending() {
    unsigned char byte = 0;
    if (!mRead.valid() || read(mRead.get(), &byte, 1) != 1) {
        return 0;
    }
    return byte;
}

SignalPipe::~SignalPipe() { gWriteFd.store(-1); }
