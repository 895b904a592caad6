// Control server of port 8090: listening socket, six client slots, heartbeat time-out, pause gate,
// counters and upgrade status.
#include "control/TcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ZVNetDiscover.h"
#include "common/InstanceSlot.h"
#include "common/Log.h"
#include "common/TcpKeepAlive.h"
#include "protocol/PropertyCatalogue.h"

namespace {

// Compared with the difference of two now() readings in whole seconds; with the default 5000 ms
// receive time-out, the silent waits end at about 5, 10 and 15 seconds, and only the third exceeds
// 14 and ends the connection.
constexpr int64_t kHeartbeatSeconds = 14;
constexpr int kListenBacklog = 128;
// Pause after a failed accept or a receive time-out, so an error that repeats at once does not
// spin the thread.
constexpr auto kTimeoutPause = std::chrono::milliseconds(10);

// Splits a duration into whole seconds and leftover microseconds: 5000 ms gives {5, 0}, 1500 ms
// gives {1, 500000}.
timeval toTimeval(std::chrono::milliseconds duration) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    return timeval{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
}

// Text stored with each status; both completion phases share one message, and a phase value not
// listed gets the error text.
const char* upgradeMessage(UpgradePhase phase) {
    switch (phase) {
        case UpgradePhase::Prepare: return "prepare ...";
        case UpgradePhase::Verify: return "Verify upgrade image ...";
        case UpgradePhase::Upgrading: return "Upgrading ...";
        case UpgradePhase::Completed:
        case UpgradePhase::CompletedReboot: return "Update Completed, Please reboot device!";
        case UpgradePhase::VerificationFailed: return "Verification failed";
        default: return "Update ERROR !!!";
    }
}

}  // namespace

// One client slot, owned by mSlots and served by its own thread, which accepts and serves one
// client after another.
struct TcpServer::TcpClientInstance {
    explicit TcpClientInstance(unsigned i) : index(i) {}
    const unsigned index;
    board::UniqueFd fd;  // guarded by mSlotMutex; -1 while no client is connected
    // receiveRequest and sendReply use this copy rather than fd, so they need no lock; after
    // closeClient it still holds the old number for the log lines.
    int fdNumber = -1;   // the number, for the log lines; used by the slot's thread only
    std::thread thread;  // started by start, joined by stop
};

TcpServer& TcpServer::getInstance() { return InstanceSlot<TcpServer>::get(); }

TcpServer::TcpServer() = default;

// Calls stop so the slot threads, which use this object's members, are joined before those members
// are destroyed.
TcpServer::~TcpServer() { stop(); }

// Only sets the flag; no socket is shut down, so blocked threads notice it when their accept or
// recv next returns.
void TcpServer::requestStop() { mStop.store(true); }

void TcpServer::setServiceActive(bool active) { mServiceActive.store(active); }

int TcpServer::getClientConnectNumber() {
    std::lock_guard<std::mutex> lock(mClientMutex);
    Log::outf("get cliendConnectNumber=%d\n", cliendConnectNumber);
    return cliendConnectNumber;
}

void TcpServer::addClientConnect() {
    std::lock_guard<std::mutex> lock(mClientMutex);
    ++cliendConnectNumber;
    Log::outf("add cliendConnectNumber=%d\n", cliendConnectNumber);
}

void TcpServer::removeClientConnect() {
    std::lock_guard<std::mutex> lock(mClientMutex);
    if (cliendConnectNumber > 0) {
        --cliendConnectNumber;
    }
    Log::outf("remove cliendConnectNumber=%d\n", cliendConnectNumber);
}

void TcpServer::setUpgradeStatus(UpgradePhase phase, int progress) {
    Log::outf(">> Upgrade status: %d, percent:%d\n", upgradeCode(phase), progress);
    std::lock_guard<std::mutex> lock(mStatusMutex);
    mUpgradeStatus.status = static_cast<int16_t>(phase);
    mUpgradeStatus.percentage = static_cast<int16_t>(progress);
    // Copied over the old text with its terminator; bytes after it keep older content.
    const char* text = upgradeMessage(phase);
    memcpy(mUpgradeStatus.message, text, strlen(text) + 1);
}

UpgradeStatus TcpServer::getUpgradeStatus() {
    std::lock_guard<std::mutex> lock(mStatusMutex);
    return mUpgradeStatus;
}

// An injected clock from Options wins; otherwise whole seconds of steady_clock, which does not
// jump when the wall clock is set.
int64_t TcpServer::now() const {
    if (mOptions.clock) {
        return mOptions.clock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The LED hook is optional; without it LED changes are dropped.
void TcpServer::setLed(LedState state) {
    if (mHooks.setLedState) {
        mHooks.setLedState(state);
    }
}

// A failed time-out or reuse option is only logged; a failed socket, bind or listen returns -1 and
// leaves mListenFd as it was.
int TcpServer::openListenSocket(int port) {
    board::UniqueFd fd(socket(AF_INET, SOCK_STREAM, 0));
    if (!fd.valid()) {
        Log::line(" create listen socket error ");
        return -1;
    }
    // SO_RCVTIMEO on the listening socket bounds each accept, so a slot thread waiting for a
    // client gets EAGAIN and rechecks mStop.
    const timeval timeout = toTimeval(mOptions.receiveTimeout);
    if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) < 0) {
        Log::line("setsockopt error");
    }
    int reuse = 1;
    // SO_REUSEADDR lets the port be bound again while connections of an earlier run are still in
    // TIME_WAIT.
    if (setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) < 0) {
        Log::outf("[%d]reuseaddr err, %s\n", 126, strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
        Log::line("bind listen socket error");
        return -1;
    }
    if (listen(fd.get(), kListenBacklog) < 0) {
        Log::line("listen error");
        return -1;
    }
    socklen_t length = sizeof(address);
    // Records the port actually bound, which differs from port only when port is 0.
    if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        mBoundPort.store(ntohs(address.sin_port));
    }
    mListenFd = std::move(fd);
    return 0;
}

int TcpServer::start(int port, control::ControlDispatcher::Hooks hooks) {
    return start(port, std::move(hooks), Options{});
}

int TcpServer::start(int port, control::ControlDispatcher::Hooks hooks, Options options) {
    std::lock_guard<std::mutex> lifecycle(mLifecycleMutex);
    // Refuses a second start while slots exist, and any start after stop, since mStop is never
    // cleared.
    if (!mSlots.empty() || mStop.load()) {
        return -1;
    }
    mOptions = std::move(options);
    // Without an injected pause test, the discovery library's pause status is asked on every
    // reply.
    if (!mOptions.paused) {
        mOptions.paused = [] { return ZV_NetDiscoverGetPauseStatus() == 1; };
    }
    // These hooks are overwritten with the server's own state, whatever the caller put in them.
    hooks.rawTransferActive = [this] { return mRawTransferActive.load(); };
    if (mOptions.makeUpload) {
        // mUpload is made below, before any slot thread runs, and goes after they are joined.
        hooks.upload = [this](unsigned slot, std::span<const uint8_t> request, std::span<uint8_t> reply) {
            return mUpload->handleRequest(slot, request, reply);
        };
    }
    hooks.upgradeStatus = [this] { return getUpgradeStatus(); };
    // A copy is kept for setLed and onHeartbeatTimeout; the original is moved into the dispatcher
    // below.
    mHooks = hooks;
    // A failed socket leaves no slots and mStop false, so start can be called again.
    if (openListenSocket(port) < 0) {
        return -1;
    }
    mDispatcher = std::make_unique<control::ControlDispatcher>(std::move(hooks));
    if (mOptions.makeUpload) {
        mUpload = mOptions.makeUpload(*this);
    }
    std::lock_guard<std::mutex> lock(mSlotMutex);
    // Each thread starts as soon as its slot is pushed and may accept a client while later slots
    // are still being made.
    for (unsigned index = 0; index < kSlotCount; ++index) {
        mSlots.push_back(std::make_unique<TcpClientInstance>(index));
        mSlots.back()->thread = std::thread(&TcpServer::clientThread, this, mSlots.back().get());
    }
    return 0;
}

void TcpServer::stop() {
    std::vector<std::unique_ptr<TcpClientInstance>> slots;
    {
        std::lock_guard<std::mutex> lifecycle(mLifecycleMutex);
        // Set before the shutdowns, so every thread they wake sees it.
        mStop.store(true);
        if (mListenFd.valid()) {
            // Wakes threads blocked in accept; the listening socket itself is closed only after
            // the joins.
            shutdown(mListenFd.get(), SHUT_RDWR);
        }
        std::lock_guard<std::mutex> lock(mSlotMutex);
        for (auto& slot : mSlots) {
            if (slot->fd.valid()) {
                // shutdown rather than close: the owning thread's recv returns at once, and that
                // thread closes the socket itself in closeClient.
                shutdown(slot->fd.get(), SHUT_RDWR);
            }
        }
        // The list is taken out so the joins run with no lock held; slot threads take mSlotMutex
        // in acceptClient and closeClient and could not finish otherwise.
        slots.swap(mSlots);
    }
    for (auto& slot : slots) {
        if (slot->thread.joinable()) {
            slot->thread.join();
        }
    }
    // Upload, dispatcher and listening socket go only after every thread that could use them has
    // been joined.
    std::lock_guard<std::mutex> lifecycle(mLifecycleMutex);
    if (mUpload) {
        mUpload->stop();
        mUpload.reset();
    }
    mDispatcher.reset();
    mListenFd.reset();
}

void TcpServer::clientThread(TcpClientInstance* instance) {
    TcpClientInstance& slot = *instance;
    const unsigned index = slot.index;
    Log::outf("###create tcp thread%d %dstart\n", index, kSlotCount);
    int64_t lastActivity = now();
    while (!mStop.load()) {
        // Returns false after each accept time-out or error, so mStop is checked at least once per
        // receive time-out.
        if (!acceptClient(slot, lastActivity)) {
            continue;
        }
        switch (serveClient(slot, lastActivity)) {
            case ClientEnd::Disconnected: onDisconnected(slot); break;
            case ClientEnd::TimedOut: onHeartbeatTimeout(slot); break;
            // On stop the LED and time-out handling are skipped; the socket is still closed and
            // the count lowered.
            case ClientEnd::Stopped:
                closeClient(slot);
                removeClientConnect();
                break;
        }
        lastActivity = now();
    }
    Log::outf("clientfd exit--->index=%d, clientfd=%d\n", index, slot.fdNumber);
}

bool TcpServer::acceptClient(TcpClientInstance& slot, int64_t& lastActivity) {
    const int fd = accept(mListenFd.get(), nullptr, nullptr);
    if (fd < 0) {
        // EAGAIN is the accept time-out and needs no pause, and after stop no pause delays the
        // exit.
        if (errno != EAGAIN && errno != EWOULDBLOCK && !mStop.load()) {
            std::this_thread::sleep_for(kTimeoutPause);  // no busy loop on a persistent error
        }
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mSlotMutex);
        slot.fd.reset(fd);
        // stop may have walked the slots before this socket was stored.
        if (mStop.load()) {
            shutdown(fd, SHUT_RDWR);
        }
    }
    slot.fdNumber = fd;
    configureClientSocket(fd);
    Log::outf("clientfd  recv is one--->index=%d, clientfd=%d\n", slot.index, fd);
    lastActivity = now();
    // Counted only once the socket is set up; each ClientEnd branch in clientThread makes the
    // matching decrement.
    addClientConnect();
    return true;
}

TcpServer::ClientEnd TcpServer::serveClient(TcpClientInstance& slot, int64_t& lastActivity) {
    // Allocated once per connection and zeroed before each request, so bytes of an earlier request
    // never reach the dispatcher.
    std::vector<uint8_t> scratch(control::kRequestCapacity);
    std::vector<uint8_t> request(control::kRequestCapacity);
    std::vector<uint8_t> reply(control::kReplyCapacity);
    while (!mStop.load()) {
        std::fill(scratch.begin(), scratch.end(), 0);
        std::fill(request.begin(), request.end(), 0);
        std::fill(reply.begin(), reply.end(), 0);
        // Sampled before the read, so a packet length the upload changes while a request is
        // answered takes effect with the next request.
        const bool rawMode = uploadPacketBytes(slot) > 0;
        ssize_t received = receiveRequest(slot, request, scratch);
        // Checked before received, since stop's shutdown makes recv return 0, which would
        // otherwise count as a disconnect.
        if (mStop.load()) {
            return ClientEnd::Stopped;
        }
        if (received == 0) {
            return ClientEnd::Disconnected;
        }
        if (received == kIncomplete) {
            Log::outf("request not complete in time, index=%d|clientfd=%d\n", slot.index, slot.fdNumber);
            return ClientEnd::TimedOut;
        }
        // In raw mode a single receive time-out ends the connection; otherwise silence is allowed
        // until more than kHeartbeatSeconds have passed since the last request.
        if (received < 0) {
            if (rawMode) {
                return ClientEnd::TimedOut;
            }
            const int64_t current = now();
            Log::outf("recv timeout,index=%d|clientfd=%d\n", slot.index, slot.fdNumber);
            std::this_thread::sleep_for(kTimeoutPause);
            if (current - lastActivity <= kHeartbeatSeconds) {
                continue;
            }
            return ClientEnd::TimedOut;
        }
        if (static_cast<size_t>(received) > request.size()) {
            // Read and dropped: the client learns that it was too long, and the stream stays framed.
            Log::outf("request longer than %zu bytes dropped, index=%d|clientfd=%d\n", request.size(), slot.index,
                      slot.fdNumber);
            received = static_cast<ssize_t>(control::kHeaderSize);
            lastActivity = now();
            // The failure reply is built from the kept header, which sendReply also uses for the
            // pause gate.
            const control::ControlRequest header(std::span<const uint8_t>(request).first(control::kHeaderSize));
            const size_t length = control::ControlReply(reply).status(header, control::kStatusFailed);
            if (!sendReply(slot, header.bytes(), std::span<const uint8_t>(reply).first(length))) {
                return ClientEnd::Disconnected;
            }
            continue;
        }
        // received can be one less than the size field claims, for an odd request whose rounding
        // byte never came.
        const size_t length = answer(slot, request, static_cast<size_t>(received), rawMode, reply);
        lastActivity = now();
        if (mOptions.setHighFrequencyDisconnect) {
            mOptions.setHighFrequencyDisconnect(false);
        }
        // The request as received goes along so that sendReply can read its property id for the
        // pause gate.
        const std::span<const uint8_t> sent(request.data(), static_cast<size_t>(received));
        if (!sendReply(slot, sent, std::span<const uint8_t>(reply).first(length))) {
            return ClientEnd::Disconnected;
        }
    }
    return ClientEnd::Stopped;
}

size_t TcpServer::uploadPacketBytes(const TcpClientInstance& slot) const {
    // 0 without an upload, so raw mode and chunk framing both need an upload that reports a packet
    // length for this slot.
    return mUpload ? mUpload->rawPacketBytes(slot.index) : 0;
}

size_t TcpServer::answer(TcpClientInstance& slot, std::span<uint8_t> request, size_t received, bool rawMode,
                         std::span<uint8_t> reply) {
    const std::span<const uint8_t> bytes(request.data(), received);
    // Upload packets of the uploading slot go straight to the upload; anything else it sends
    // meanwhile (the end request, a heartbeat) is an ordinary request.
    if (mUpload && rawMode && control::ControlRequest(bytes).opcode() == control::kOpUploadChunk) {
        return mUpload->RawDataSetProc(slot.index, bytes, reply);
    }
    // Non-chunk opcodes and every request outside raw mode go to the dispatcher with the full
    // buffer and the received count.
    return mDispatcher->dispatch(slot.index, request, received, rawMode, reply);
}

ssize_t TcpServer::receiveWhole(int fd, std::span<uint8_t> bytes, std::chrono::steady_clock::time_point deadline) {
    size_t total = 0;
    while (total < bytes.size()) {
        // The remaining time is truncated to whole milliseconds; less than 1 ms left counts as
        // expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // poll waits only for the time left, so the deadline bounds all reads together, not each
        // one.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return -1;
        }
        // MSG_DONTWAIT keeps a read that poll reported ready from blocking; EAGAIN and EINTR go
        // back to poll.
        const ssize_t n = recv(fd, bytes.data() + total, bytes.size() - total, MSG_DONTWAIT);
        if (n == 0) {
            return 0;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return -1;
        }
        total += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

bool TcpServer::takeRoundingByte(int fd, uint8_t& last) {
    // The last byte of an even request comes with the rest; a request of an odd length is
    // complete without it. What follows an odd request is the next request's magic.
    constexpr int kGraceMs = 10;
    pollfd ready{fd, POLLIN, 0};
    // Nothing within 10 ms: the request is taken as odd and complete.
    if (poll(&ready, 1, kGraceMs) <= 0) {
        return false;
    }
    uint8_t next[2] = {};
    ssize_t seen = recv(fd, next, sizeof(next), MSG_PEEK | MSG_DONTWAIT);
    // A lone byte equal to the magic's low byte may start the next request, so it is peeked again
    // after a second poll.
    if (seen == 1 && next[0] == (control::kMagic & 0xFF) && poll(&ready, 1, kGraceMs) > 0) {
        seen = recv(fd, next, sizeof(next), MSG_PEEK | MSG_DONTWAIT);
    }
    // No byte, or the next two bytes forming the magic with its low byte first, leaves the byte
    // unread for the next request.
    if (seen <= 0 || (seen == 2 && next[0] == (control::kMagic & 0xFF) && next[1] == (control::kMagic >> 8))) {
        return false;
    }
    // Otherwise exactly one byte is consumed as the request's last byte.
    return recv(fd, &last, 1, MSG_DONTWAIT) == 1;
}

ssize_t TcpServer::receiveRequest(TcpClientInstance& slot, std::span<uint8_t> request, std::span<uint8_t> scratch) {
    const int fd = slot.fdNumber;
    // The first byte may take the receive time-out; from then on the whole request has a bound of
    // its own, so that a client dripping bytes cannot hold its slot or an upload.
    const ssize_t first = recv(fd, request.data(), control::kHeaderSize, 0);
    // 0 (closed) and a negative result (time-out or error) pass to serveClient unchanged.
    if (first <= 0) {
        return first;
    }
    const auto deadline = std::chrono::steady_clock::now() + mOptions.wholeRequestTimeout;
    const auto headerRest = request.subspan(static_cast<size_t>(first), control::kHeaderSize - static_cast<size_t>(first));
    if (!headerRest.empty()) {
        const ssize_t n = receiveWhole(fd, headerRest, deadline);
        // A close after the first byte is still a disconnect; a time-out becomes kIncomplete.
        if (n <= 0) return n == 0 ? 0 : kIncomplete;
    }
    // The uploading slot's chunk packets have the length the upload expects; any other request
    // is as long as its size field says.
    const control::ControlRequest header(request.first(control::kHeaderSize));
    const size_t packet = uploadPacketBytes(slot);
    const bool chunk = packet != 0 && header.opcode() == control::kOpUploadChunk;
    // A size field of 3 words gives 8 + 2 × 3 = 14 bytes; a chunk packet is never taken as shorter
    // than the header.
    const size_t length =
        chunk ? std::max(packet, control::kHeaderSize) : control::kHeaderSize + 2 * size_t{header.sizeWords()};
    // A size field counts whole 16-bit words, so a request with an odd number of bytes (a
    // boolean set, 13 bytes) claims one byte it does not send.
    const bool mayBeOdd = !chunk && length > control::kHeaderSize && length <= request.size();
    // For the 13-byte boolean set: length 14, kept 13, so 5 bytes follow the header and byte 13 is
    // left to takeRoundingByte; a request larger than the buffer gets no such trim.
    const size_t kept = std::min(length, request.size()) - (mayBeOdd ? 1 : 0);
    if (kept > control::kHeaderSize) {
        const ssize_t n = receiveWhole(fd, request.subspan(control::kHeaderSize, kept - control::kHeaderSize), deadline);
        if (n <= 0) return n == 0 ? 0 : kIncomplete;
    }
    // The odd case has nothing to drop, since mayBeOdd needs length to fit the buffer; the result
    // is 14 with the rounding byte, else 13.
    if (mayBeOdd) {
        return takeRoundingByte(fd, request[length - 1]) ? static_cast<ssize_t>(length)
                                                          : static_cast<ssize_t>(length - 1);
    }
    // Bytes beyond the buffer are read into scratch in pieces of its size and discarded, so the
    // next request starts at its header.
    for (size_t dropped = kept; dropped < length;) {
        const size_t part = std::min(length - dropped, scratch.size());
        const ssize_t n = receiveWhole(fd, scratch.first(part), deadline);
        if (n <= 0) return n == 0 ? 0 : kIncomplete;
        dropped += part;
    }
    // A result of the capacity plus one tells serveClient the request was cut: with a 1024-byte
    // buffer, a 2000-byte request returns 1025.
    return length > request.size() ? static_cast<ssize_t>(request.size() + 1) : static_cast<ssize_t>(length);
}

bool TcpServer::sendReply(TcpClientInstance& slot, std::span<const uint8_t> request, std::span<const uint8_t> reply) {
    const control::ControlRequest parsed(request);
    // While paused, replies are withheld but the connection is kept; only link-state requests are
    // answered.
    if (mOptions.paused() && parsed.propertyId() != protocol::kPropLinkState) {
        Log::outf("\x1b[31m Rejects any connection ,tcp pause!!! \x1b[0m\n");
        return true;
    }
    // An empty reply sends nothing and keeps the connection.
    if (reply.empty()) {
        return true;
    }
    // A peer that went away must not raise SIGPIPE: the failed send ends the connection, and so
    // does a reply the client has not taken within the send time-out.
    size_t sent = 0;
    while (sent < reply.size()) {
        // Partial sends resume from the offset; EINTR is retried, and a result of 0 counts as a
        // failure.
        const ssize_t n = send(slot.fdNumber, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        Log::line("send data error");
        return false;
    }
    return true;
}

void TcpServer::configureClientSocket(int fd) const {
    const timeval timeout = toTimeval(mOptions.sendTimeout);
    // Set on each accepted socket from Options, so a send that blocks longer than sendTimeout
    // fails and sendReply ends the connection.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    // A phone that left the Wi-Fi without closing frees its slot.
    TcpKeepAlive::enable(fd);
}

void TcpServer::closeClient(TcpClientInstance& slot) {
    // An upload this client was sending ends with it: a dead upload must not hold the box.
    if (mUpload) {
        mUpload->abandon(slot.index);
    }
    // Released under mSlotMutex, so stop cannot shut down a number this slot has already closed.
    std::lock_guard<std::mutex> lock(mSlotMutex);
    slot.fd.reset();
}

void TcpServer::onDisconnected(TcpClientInstance& slot) {
    Log::outf("client disconnected, index=%d|clientfd=%d\n", slot.index, slot.fdNumber);
    closeClient(slot);
    removeClientConnect();
    // The LED changes only when this was the last connected client.
    if (getClientConnectNumber() <= 0) {
        setLed(LedState::ThirdBlinking);
    }
}

void TcpServer::onHeartbeatTimeout(TcpClientInstance& slot) {
    Log::outf("heartbeat timeout client disconnected, index=%d|clientfd=%d\n", slot.index, slot.fdNumber);
    closeClient(slot);
    removeClientConnect();
    // Other clients are still connected: nothing more is done.
    if (getClientConnectNumber() > 0) {
        return;
    }
    if (mHooks.property) {
        // Only for the last client: the restart-stream property is set through the property hook,
        // when there is one, with a 4-byte int 0, and ok is not read afterwards.
        int32_t zero = 0;
        uint32_t length = sizeof(zero);
        bool ok = true;
        mHooks.property(ZV_PROP_WIFI_RESTART_STREAM_SERVER, ZV_PROPERTY_TYPE_INT, true, &zero, &length, sizeof(zero),
                        ok);
    }
    if (mOptions.setHighFrequencyDisconnect) {
        mOptions.setHighFrequencyDisconnect(true);
    }
    setLed(LedState::ThirdBlinking);
}
