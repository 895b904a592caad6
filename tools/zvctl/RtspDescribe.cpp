// One RTSP DESCRIBE over a fresh TCP connection: does the box serve this URL?
#include "RtspDescribe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>

#include "BoxConnection.h"
#include "board_io/UniqueFd.h"

namespace zvctl {

namespace {

// The connect is non-blocking so that timeout bounds the handshake. An address that is not an IPv4
// literal, a refusal or a timeout all give an empty UniqueFd.
board::UniqueFd connectTo(const std::string& address, int port, std::chrono::milliseconds timeout) {
    board::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (!fd.valid() || inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return {};
    // EINPROGRESS is the normal result of a non-blocking connect. Writability followed by SO_ERROR
    // then tells whether the connection succeeded.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0 && errno != EINPROGRESS) return {};
    pollfd p{fd.get(), POLLOUT, 0};
    int error = 0;
    socklen_t len = sizeof(error);
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1 ||
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        return {};
    }
    return fd;
}

// The DESCRIBE claimed the stream's kind for this connection. The box drops the claim before it
// closes its end, so once it has, the caller's next connection for that kind is not refused.
void waitForClose(int fd, std::chrono::steady_clock::time_point end) {
    ::shutdown(fd, SHUT_WR);
    // Discards incoming data in 100 ms poll slices until recv reports the close (0) or an error,
    // or the deadline passes.
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        pollfd p{fd, POLLIN, 0};
        char buffer[1024];
        if (::poll(&p, 1, 100) == 1 && ::recv(fd, buffer, sizeof(buffer), 0) <= 0) return;
    }
}

}  // namespace

bool RtspDescribe::split(const std::string& url, std::string& address, int& port, std::string& path) {
    const std::string scheme = "rtsp://";
    if (url.compare(0, scheme.size(), scheme) != 0) return false;
    const size_t slash = url.find('/', scheme.size());
    const std::string authority = url.substr(scheme.size(), slash - scheme.size());
    const size_t colon = authority.find(':');
    address = authority.substr(0, colon);
    port = colon == std::string::npos ? 554 : std::atoi(authority.c_str() + colon + 1);
    path = slash == std::string::npos ? "" : url.substr(slash + 1);
    return !address.empty() && port > 0 && port < 65536;
}

int RtspDescribe::status(const std::string& url, std::chrono::milliseconds timeout) {
    std::string host, path;
    int port = 0;
    if (!split(url, host, port, path)) return -1;
    board::UniqueFd fd = connectTo(BoxConnection::resolve(host), port, timeout);
    // A resolved name that connectTo cannot parse also lands here, reported like an unreachable
    // port.
    if (!fd.valid()) return 0;
    const std::string request = "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n"
                                "User-Agent: zvctl\r\n\r\n";
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
    std::string response;
    // One deadline covers both reading the status line and waiting for the close, so the whole
    // call stays within roughly timeout after the connect.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (response.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd.get(), POLLIN, 0};
        char buffer[1024];
        // -2 marks a quiet 100 ms slice, kept apart from recv's 0 (peer closed) and -1 (error),
        // which end the loop.
        const ssize_t n = ::poll(&p, 1, 100) == 1 ? ::recv(fd.get(), buffer, sizeof(buffer), 0) : -2;
        if (n == 0 || n == -1) break;
        if (n > 0) response.append(buffer, static_cast<size_t>(n));
    }
    // An empty reply from a timeout also fails this test and gives -1.
    if (response.compare(0, 9, "RTSP/1.0 ") != 0) return -1;
    waitForClose(fd.get(), end);
    // For "RTSP/1.0 404 Not Found", skipping 9 characters leaves atoi reading 404.
    return std::atoi(response.c_str() + 9);
}

}  // namespace zvctl
