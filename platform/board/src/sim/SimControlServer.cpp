// Serves the simulator's control socket on a thread of its own, one request at a time.
#include "SimControlServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "SimCommandDispatcher.h"
#include "board_io/SimControlProtocol.h"

namespace board {

namespace {

// Also bounds how long stop() waits while the thread sits idle in poll: about 100 ms, plus any
// request being answered.
constexpr int kPollMs = 100;          // how quickly a stop request is noticed
// Set as SO_RCVTIMEO on each accepted client; requests are served one at a time, so a stalled
// client holds up every other client for up to this long.
constexpr int kRequestTimeoutS = 2;   // a client that sends no full line is dropped

// Reads one request line; false for a silent, oversized or broken client.
bool readRequest(int fd, std::string& line) {
    char c = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The length check runs before the byte is appended, so at most kMaxLine bytes are
        // collected and any further byte, even the newline, fails. A receive timeout (-1) and a
        // peer closing early (0) also end here.
        if (n <= 0 || line.size() > SimControlProtocol::kMaxLine) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        // An embedded NUL rejects the whole request.
        if (c == '\0') {
            return false;
        }
        line += c;
    }
}

bool samePeerUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    // Compares the connecting process's user id, as the kernel reports it, with this process's; a
    // failed query counts as a mismatch.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

}  // namespace

SimControlServer::~SimControlServer() {
    stop();
}

bool SimControlServer::start() {
    // Restarting first joins any earlier thread and removes its socket, so there is never more
    // than one thread or listener.
    stop();
    mPath = SimControlProtocol::socketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (mPath.size() >= sizeof(addr.sun_path)) {
        fprintf(stderr, "sim board: control socket path too long: %s\n", mPath.c_str());
        return false;
    }
    memcpy(addr.sun_path, mPath.c_str(), mPath.size() + 1);
    // Non-blocking so accept4 returns at once if the client left between poll and accept; the
    // accepted socket gets only SOCK_CLOEXEC, so its reads block up to the timeout.
    UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::unlink(mPath.c_str());  // left behind by a board that did not stop cleanly
    if (!sock.valid() || ::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(sock.get(), 8) != 0) {
        fprintf(stderr, "sim board: cannot listen on %s: %s\n", mPath.c_str(), strerror(errno));
        return false;
    }
    ::chmod(mPath.c_str(), 0600);
    mListen = std::move(sock);
    mThread = std::jthread([this](std::stop_token stop) { serve(stop); });
    return true;
}

void SimControlServer::stop() {
    if (mThread.joinable()) {
        mThread.request_stop();
        // Joined before the listening socket is closed, because serve keeps using mListen until it
        // returns.
        mThread.join();
    }
    if (mListen.valid()) {
        mListen.reset();
        ::unlink(mPath.c_str());
    }
}

void SimControlServer::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd p{mListen.get(), POLLIN, 0};
        // Timeouts and errors, EINTR included, just loop back to recheck the stop request.
        if (::poll(&p, 1, kPollMs) <= 0) {
            continue;
        }
        UniqueFd client(::accept4(mListen.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (client.valid()) {
            answer(client.get(), stop);
        }
    }
}

void SimControlServer::answer(int client, std::stop_token stop) {
    timeval tv{kRequestTimeoutS, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string line;
    std::string reply;
    // The peer's user is checked before anything is read, so a foreign client's request is never
    // parsed.
    if (!samePeerUser(client)) {
        reply = "error not the board's user";
    } else if (!readRequest(client, line)) {
        reply = "error one request line of at most " + std::to_string(SimControlProtocol::kMaxLine) + " bytes";
    } else {
        reply = SimCommandDispatcher::handle(line, stop);
    }
    // Escaping and a single trailing newline make the reply exactly one line; MSG_NOSIGNAL keeps a
    // vanished client from raising SIGPIPE, and the send result is not checked.
    const std::string out = SimControlProtocol::escape(reply) + "\n";
    ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
}

}  // namespace board
