// Test uevent source: messages pushed by the test arrive as datagrams, like the kernel's.
#pragma once

#include <sys/socket.h>

#include <string>

#include "board_io/UeventSource.h"
#include "board_io/UniqueFd.h"

class FakeUeventSource : public board::UeventSource {
public:
    bool open() override {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
            return false;
        }
        mRead.reset(fds[0]);
        mWrite.reset(fds[1]);
        return true;
    }
    int fd() const override { return mRead.get(); }
    ssize_t receive(char* buf, size_t len) override {
        const ssize_t n = ::recv(mRead.get(), buf, len, 0);
        return n >= 0 ? n : 0;
    }
    // The write end stays open so that the test can keep pushing after the service closed its end.
    void close() override { mRead.reset(); }

    bool push(const std::string& message) {
        return ::send(mWrite.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
               static_cast<ssize_t>(message.size());
    }

private:
    board::UniqueFd mRead;
    board::UniqueFd mWrite;
};
