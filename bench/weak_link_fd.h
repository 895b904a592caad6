// Owner of one file descriptor of the weak-link benchmark (sockets, namespace handles).
#pragma once

#include <unistd.h>

#include <utility>

// Move-only owner of one descriptor; -1 means none, and the held descriptor is closed on
// destruction, reset or move-assignment, so no two owners ever close the same one.
class WeakLinkFd {
public:
    WeakLinkFd() = default;
    explicit WeakLinkFd(int fd) : mFd(fd) {}
    ~WeakLinkFd() { reset(); }
    WeakLinkFd(WeakLinkFd&& other) noexcept : mFd(std::exchange(other.mFd, -1)) {}
    WeakLinkFd& operator=(WeakLinkFd&& other) noexcept {
        // Without this check a self-move would close the descriptor and leave -1.
        if (this != &other) {
            reset();
            mFd = std::exchange(other.mFd, -1);
        }
        return *this;
    }
    WeakLinkFd(const WeakLinkFd&) = delete;
    WeakLinkFd& operator=(const WeakLinkFd&) = delete;

    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }
    void reset(int fd = -1) {
        if (mFd >= 0) ::close(mFd);
        mFd = fd;
    }

private:
    int mFd = -1;
};
