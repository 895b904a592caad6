// Test support: a loopback TCP client socket with bounded waits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "board_io/UniqueFd.h"

class TestSocket {
public:
    // receiveBuffer: a receive buffer size to ask for before connecting (0: the kernel's).
    explicit TestSocket(int port, int receiveBuffer = 0) : mFd(socket(AF_INET, SOCK_STREAM, 0)) {
        if (receiveBuffer > 0) {
            setsockopt(mFd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        mConnected = connect(mFd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    bool connected() const { return mConnected; }
    bool send(const std::vector<uint8_t>& bytes) {
        return ::send(mFd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Sends what the socket takes without waiting; the bytes sent.
    size_t sendSome(const std::vector<uint8_t>& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(mFd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        return sent;
    }
    // Whatever arrives within the wait (one read); empty on time-out. closed: the peer closed.
    std::vector<uint8_t> receive(std::chrono::milliseconds wait, bool* closed = nullptr) {
        pollfd p{mFd.get(), POLLIN, 0};
        std::vector<uint8_t> out;
        if (closed) *closed = false;
        if (poll(&p, 1, static_cast<int>(wait.count())) != 1) {
            return out;
        }
        out.resize(2048);
        const ssize_t n = recv(mFd.get(), out.data(), out.size(), 0);
        if (n <= 0 && closed) *closed = true;
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    }
    // Closes with a reset instead of an orderly close.
    void abort() {
        linger option{1, 0};
        setsockopt(mFd.get(), SOL_SOCKET, SO_LINGER, &option, sizeof(option));
        mFd.reset();
    }
    void close() { mFd.reset(); }

private:
    board::UniqueFd mFd;
    bool mConnected = false;
};
