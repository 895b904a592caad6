// Test client of the high-frequency port: a plain TCP connection to 127.0.0.1 with bounded reads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "board_io/UniqueFd.h"

class LoopbackClient {
public:
    // A narrow client has a small receive buffer and a Wi-Fi-sized segment, so that one that never
    // reads leaves the server's socket without room after some 16 KB instead of a loopback window.
    enum class Link { Loopback, Narrow };

    explicit LoopbackClient(int port, Link link = Link::Loopback) : mFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (link == Link::Narrow) {
            const int receiveBuffer = 2048;
            const int segment = 536;
            setsockopt(mFd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            setsockopt(mFd.get(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        mConnected = ::connect(mFd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }

    bool connected() const { return mConnected; }
    int fd() const { return mFd.get(); }
    // The client's own port, 0 when unknown.
    int localPort() const {
        sockaddr_in addr{};
        socklen_t length = sizeof addr;
        if (getsockname(mFd.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            return 0;
        }
        return ntohs(addr.sin_port);
    }

    // Exactly `length` bytes, or empty when they do not arrive within the timeout or the
    // server closed the connection.
    std::vector<uint8_t> read(size_t length, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        std::vector<uint8_t> out(length);
        size_t got = 0;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (got < length) {
            if (!waitReadable(end)) {
                return {};
            }
            const ssize_t n = ::recv(mFd.get(), out.data() + got, length - got, 0);
            if (n <= 0) {
                return {};
            }
            got += static_cast<size_t>(n);
        }
        return out;
    }

    // True when the server closes the connection (end of file or reset) within the timeout;
    // data arriving meanwhile is skipped.
    bool closedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        uint8_t buffer[512];
        while (waitReadable(end)) {
            const ssize_t n = ::recv(mFd.get(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                return true;
            }
        }
        return false;
    }

    // Closes with a reset instead of an orderly end.
    void resetConnection() {
        linger hard{1, 0};
        setsockopt(mFd.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        mFd.reset();
    }

private:
    bool waitReadable(std::chrono::steady_clock::time_point end) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd p{mFd.get(), POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready > 0) {
                return true;
            }
            if (ready == 0) {
                return false;
            }
        }
    }

    board::UniqueFd mFd;
    bool mConnected = false;
};
