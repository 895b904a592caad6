// Client side of the simulator's control socket (zvsim and tests).
#include "board_io/SimControlClient.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "board_io/SimControlProtocol.h"
#include "board_io/UniqueFd.h"

namespace board {

namespace {

// A key hold takes about two seconds before the board answers.
constexpr int kReplyTimeoutSeconds = 15;

bool sendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE; a signal interruption
        // retries, and a zero-byte send counts as failure.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads one byte at a time so nothing past the newline is taken; the newline is not stored, and a
// reply over four times kMaxLine fails.
bool readLine(int fd, std::string& line) {
    char c = 0;
    while (line.size() < SimControlProtocol::kMaxLine * 4) {
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Also reached when the receive timeout expires, so a silent board ends the request
        // instead of hanging.
        if (n <= 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        line += c;
    }
    return false;
}

}  // namespace

SimControlClient::Result SimControlClient::request(const std::string& line, std::string& text) {
    const std::string path = SimControlProtocol::socketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path plus its terminating NUL must fit in sun_path, which the memcpy below relies on.
    if (path.size() >= sizeof(addr.sun_path)) {
        text = "board root path too long for a socket: " + path;
        return Result::NoBoard;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock.valid() || ::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        text = "no simulated board is running at " + path + " (" + strerror(errno) + ")";
        return Result::NoBoard;
    }
    timeval tv{kReplyTimeoutSeconds, 0};
    // The timeout bounds each recv call, so a slow but steady reply is not cut off.
    setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string reply;
    if (!sendAll(sock.get(), line + "\n") || !readLine(sock.get(), reply)) {
        text = "the simulated board did not answer";
        return Result::NoBoard;
    }
    // Only "ok" or "ok ..." counts as success: "ok 3 files" gives Ok with text "3 files", "error
    // bad" gives Refused with "bad", and "okay" is Refused.
    const bool ok = reply == "ok" || reply.rfind("ok ", 0) == 0;
    const size_t space = reply.find(' ');
    text = space == std::string::npos ? std::string() : SimControlProtocol::unescape(reply.substr(space + 1));
    return ok ? Result::Ok : Result::Refused;
}

}  // namespace board
