// Plain TCP throughput of the weak link: one connection, the sender on a thread of its own.
#include "weak_link_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "weak_link_fd.h"
#include "weak_link_network.h"

namespace {

constexpr uint16_t kPort = 15201;
// Slow start is over by then, so the rate is the link's and not the ramp's.
constexpr auto kSkip = std::chrono::milliseconds(500);

using Clock = std::chrono::steady_clock;

// The one address both ends use: the listener binds it inside the client namespace and the sender
// connects to it from the server namespace.
sockaddr_in clientAddress() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    inet_pton(AF_INET, WeakLinkNetwork::kClientAddress, &address.sin_addr);
    return address;
}

// Sends until the deadline, then half-closes so the receiver sees the end.
void push(int fd, Clock::time_point deadline, const std::atomic<bool>& stop) {
    std::vector<char> block(65536, 'x');
    while (Clock::now() < deadline && !stop) {
        const ssize_t n = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        // EAGAIN or EWOULDBLOCK means the 200 ms SO_SNDTIMEO ran out on a stalled link, so the
        // loop goes round and checks the deadline and stop again; any other error ends sending.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    }
    // Without this the receiver would only stop at its own grace limit; the half-close makes its
    // recv return 0.
    shutdown(fd, SHUT_WR);
}

}  // namespace

double plainTcpMbit(const WeakLinkNetwork& network, double seconds, const std::atomic<bool>& stop,
                    std::string& error) {
    const sockaddr_in address = clientAddress();
    WeakLinkFd listener(socketInNamespace(network.clientFd(), SOCK_STREAM));
    const int one = 1;
    // SO_REUSEADDR lets a repeated run bind the fixed port while an earlier connection on it is
    // still in TIME_WAIT.
    if (!listener.valid() || setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), 1) != 0) {
        error = std::string("plain TCP: cannot listen in the client namespace: ") + std::strerror(errno);
        return -1;
    }
    WeakLinkFd sender(socketInNamespace(network.serverFd(), SOCK_STREAM));
    // Bounds connect and every send, so the sender notices its deadline on a stalled link.
    const timeval sendTimeout{0, 200000};
    if (!sender.valid() || setsockopt(sender.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout) != 0 ||
        connect(sender.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = std::string("plain TCP: cannot connect across the link: ") + std::strerror(errno);
        return -1;
    }
    pollfd waitAccept{listener.get(), POLLIN, 0};
    // Waits at most 2000 ms for the connection; a poll timeout or error yields -1, which the
    // validity check turns into an error.
    WeakLinkFd receiver(poll(&waitAccept, 1, 2000) > 0 ? accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC) : -1);
    if (!receiver.valid()) {
        error = "plain TCP: the connection did not arrive";
        return -1;
    }
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // stop goes by reference so the thread sees the caller's flag; the descriptor stays owned by
    // sender, which outlives the join.
    std::thread pusher(push, sender.get(), end, std::cref(stop));
    const auto countFrom = begin + kSkip;
    // Starting at countFrom makes elapsed zero when nothing arrives after the skip, which is
    // reported as a failure.
    auto last = countFrom;
    uint64_t counted = 0;
    std::vector<char> buffer(262144);
    // Draining goes on up to 3 s past the deadline so bytes still queued on the shaped link count;
    // the 100 ms poll keeps stop checked.
    while (Clock::now() < end + std::chrono::seconds(3) && !stop) {
        pollfd p{receiver.get(), POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(receiver.get(), buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        const auto now = Clock::now();
        if (now >= countFrom) {
            counted += static_cast<uint64_t>(n);
            last = now;
        }
    }
    pusher.join();
    // Elapsed runs to the last counted byte, not to the deadline.
    const double elapsed = std::chrono::duration<double>(last - countFrom).count();
    if (elapsed <= 0) {
        error = "plain TCP: nothing arrived";
        return -1;
    }
    // For example, 12,500,000 bytes over 10 s gives 100,000,000 bits / 10 / 1e6 = 10 Mbit/s.
    return static_cast<double>(counted) * 8 / elapsed / 1e6;
}
