// High-frequency server: listening socket, accept-and-send thread, IMU registration, the start and
// stop of the board's inputs.
#include "highfreq/HighfrqServer.h"

#include "common/InstanceSlot.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "common/Log.h"
#include "common/TcpKeepAlive.h"
#include "common/SteadyPeriodClock.h"
#include "zv/Error.hpp"
#include "zv/Version.hpp"

namespace {

constexpr int kBacklog = 5;
constexpr int kPollTimeoutMs = 1000;
constexpr int kTimeoutsPerLog = 30;
constexpr auto kRoundPause = std::chrono::milliseconds(5);
// After a failed accept or poll: long enough not to spin, short enough to keep serving.
constexpr auto kErrorPause = std::chrono::milliseconds(100);
constexpr int kSendTimeoutSeconds = 5;
// A fixed send buffer (the kernel doubles it for its bookkeeping): about 3 s of the full IMU
// stream, far more than a Wi-Fi round trip needs. Left to the kernel, the buffer of a client
// that stops reading grows each time it fills (the peer still answers window probes), so it
// would never stay without room long enough to be closed, and pins ever more memory meanwhile.
constexpr int kSendBufferBytes = 16 * 1024;
constexpr size_t kDiscardBytes = 64;

enum PollIndex { kWakeIndex = 0, kListenIndex = 1, kFirstClientIndex = 2 };

}  // namespace

HighfrqServer::Dependencies HighfrqServer::boardDependencies(DeviceProvider device) {
    return Dependencies{
        .device = std::move(device),
        .clock = std::make_shared<SteadyPeriodClock>(),
        .startInputs = {},
        .stopInputs = {},
    };
}

HighfrqServer& HighfrqServer::getInstance(int) { return InstanceSlot<HighfrqServer>::get(); }

HighfrqServer::HighfrqServer(int port, Dependencies dependencies) : mPort(port), mDeps(std::move(dependencies)) {
    Log::outf("[%d]HighfrqServer.\n", 61);
}

HighfrqServer::~HighfrqServer() {
    if (mStarted.load() != 0 || mAcceptThread.joinable()) {
        stop();
    }
    Log::line("~HighfrqServer().");
}

int HighfrqServer::start() {
    if (mStarted.load() != 0) {
        return 0;  // started once already
    }
    std::shared_ptr<RawFrameCache> cache = RawFrameCache::create();
    if (!cache) {
        Log::outf("[%d]create raw cache failed\n", 74);
        return -1;
    }
    mInlet->attach(std::move(cache));
    Log::outf("[%d] HighfrqServer enter start !\n", 78);
    if (int rc = openListener(); rc != 0) {
        mInlet->detach();
        return rc;
    }
    if (!startAcceptThread()) {
        Log::line("create send socket failed");
        mListenFd.reset();
        mInlet->detach();
        return -4;
    }
    if (mDeps.startInputs) {
        mDeps.startInputs();
    }
    mStarted = 1;
    Log::outf("[%d] HighfrqServer start success !\n", 96);
    return 0;
}

int HighfrqServer::openListener() {
    mListenFd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!mListenFd.valid()) {
        Log::line("Create socket err.");
        return -1;
    }
    const int on = 1;
    if (setsockopt(mListenFd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        Log::outf("reuseaddr err, %s\n", strerror(errno));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(mPort));
    if (::bind(mListenFd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        Log::outf("bind failed, %s\n", strerror(errno));
        mListenFd.reset();
        return -1;
    }
    if (::listen(mListenFd.get(), kBacklog) != 0) {
        Log::outf("listen failed, %s\n", strerror(errno));
        mListenFd.reset();
        return -2;
    }
    socklen_t length = sizeof addr;
    if (getsockname(mListenFd.get(), reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        mBoundPort = ntohs(addr.sin_port);
    }
    Log::outf("[%d]listen success\n", 129);
    return 0;
}

bool HighfrqServer::startAcceptThread() {
    mWakeFd.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!mWakeFd.valid()) {
        return false;
    }
    mRunning = true;
    try {
        mAcceptThread = std::thread(&HighfrqServer::acceptLoop, this);
    } catch (const std::system_error&) {
        mWakeFd.reset();
        return false;
    }
    pthread_setname_np(mAcceptThread.native_handle(), "HighFreqServer");
    return true;
}

int HighfrqServer::stop() {
    Log::line(">>>>>>>>>>>>>>>>HighfrqServer stop");
    mStarted = 0;
    if (mDeps.stopInputs) {
        mDeps.stopInputs();
    }
    mRunning = false;
    wakeAcceptThread();
    if (mAcceptThread.joinable()) {
        mAcceptThread.join();
    }
    if (mInlet->detach()) {
        Log::outf("[%d] destroy_raw_cache success !\n", 173);
    }
    mListenFd.reset();
    mWakeFd.reset();
    return 0;
}

void HighfrqServer::wakeAcceptThread() {
    if (mWakeFd.valid()) {
        const uint64_t one = 1;
        if (::write(mWakeFd.get(), &one, sizeof one) < 0) {
            Log::sysError("wake the high-frequency thread");
        }
    }
}

int HighfrqServer::startImu() {
    mDisconnectRequest = 0;
    mImuWanted = true;
    Log::line("startImu enter ! ");
    Log::outf("SDK version: %d.%d.%d\n", zv::Version::getMajor(), zv::Version::getMinor(), zv::Version::getPatch());
    if (registerImu() != 0) {
        return -1;
    }
    mImuStarted = 1;
    Log::line("startImu success ! ");
    return 0;
}

// The callback holds the inlet weakly: a camera that outlives the server pushes into nothing.
int HighfrqServer::registerImu() {
    std::shared_ptr<zv::Device> device = mDeps.device ? mDeps.device() : nullptr;
    if (!device) {
        return -1;
    }
    std::weak_ptr<RecordInlet> inlet = mInlet;
    try {
        device->setImuDataCallback([inlet](uint8_t* data, unsigned int length) {
            if (std::shared_ptr<RecordInlet> target = inlet.lock()) {
                target->pushImu(data, length);
            }
        });
    } catch (const zv::Error&) {
        Log::err("set imu data call back failed.\n");
    }
    return 0;
}

int HighfrqServer::stopImu() {
    mImuStarted = 0;
    Log::line("stopImu success ! ");
    return 0;
}

void HighfrqServer::setDisconnectRequest(int request) { mDisconnectRequest = request; }

int HighfrqServer::pushRecord(const uint8_t* data, size_t length) { return mInlet->push(data, length); }

int HighfrqServer::cameraReplaced() {
    if (!mImuWanted.load()) {
        return 0;
    }
    return registerImu();
}

void HighfrqServer::acceptLoop() {
    PollSet fds{};
    while (mRunning.load()) {
        fillPollSet(fds);
        const int ready = ::poll(fds.data(), fds.size(), kPollTimeoutMs);
        if (ready < 0) {
            if (pollFailed()) {
                std::this_thread::sleep_for(kErrorPause);
            }
            continue;
        }
        if (ready == 0) {
            if (++mPollTimeouts % kTimeoutsPerLog == 0) {
                Log::line("select timeout.");
            }
            // Nobody had room all along: a full client's time runs on while nothing else happens.
            closeStalledClients(fds);
            continue;
        }
        if (fds[kWakeIndex].revents != 0) {
            break;
        }
        if ((fds[kListenIndex].revents & POLLIN) != 0) {
            acceptClient();
        }
        serveRound(fds);
        std::this_thread::sleep_for(kRoundPause);
    }
    closeAllClients();
    Log::outf("[%d]HighfrqServer accept thread stop.\n", 262);
}

// Free entries are -1, which poll skips; descriptor 0 is a valid socket.
void HighfrqServer::fillPollSet(PollSet& fds) const {
    fds[kWakeIndex] = {mWakeFd.get(), POLLIN, 0};
    fds[kListenIndex] = {mListenFd.get(), POLLIN, 0};
    for (int slot = 0; slot < kMaxClients; ++slot) {
        fds[kFirstClientIndex + slot] = {mClientFds[slot].get(), POLLIN | POLLOUT, 0};
    }
}

// True when the failure is worth a pause; an interrupted poll is simply repeated.
bool HighfrqServer::pollFailed() {
    if (errno == EINTR) {
        return false;
    }
    Log::line("tcp select error.");
    return true;
}

void HighfrqServer::acceptClient() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    board::UniqueFd client(::accept4(mListenFd.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    if (!client.valid()) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Out of descriptors, an aborted handshake...: keep serving the clients we have.
            Log::line("HighfrqServer error on accept().");
            std::this_thread::sleep_for(kErrorPause);
        }
        return;
    }
    Log::outf("\033[33m  HighfrqServer Accepted client fd=%d\033[0m\n", client.get());
    startImu();
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    const int fd = client.get();
    if (addClient(std::move(client)) >= 0) {
        Log::outf("\033[33mnew HighfrqServer client(%d)add success %s:%d\033[0m\n", fd, address, ntohs(peer.sin_port));
    }
}

// The client's slot, or -1 when the table is full (the client is then closed).
int HighfrqServer::addClient(board::UniqueFd client) {
    for (int slot = 0; slot < kMaxClients; ++slot) {
        if (mClientFds[slot].valid()) {
            continue;
        }
        timeval timeout{kSendTimeoutSeconds, 0};
        setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        setsockopt(client.get(), SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
        TcpKeepAlive::enable(client.get());
        Log::outf("\033[33mnew HighfrqServer client index = %d, key = %d.\033[0m\n", slot, client.get());
        mClientFds[slot] = std::move(client);
        return slot;
    }
    Log::line("HighfrqServer max connected overflow, ignore new accept ");
    return -1;
}

// One round: input from every client, at most one record per ready client in turn, then the
// clients that have had no room for too long, then a pending disconnect request.
void HighfrqServer::serveRound(const PollSet& fds) {
    for (int slot = 0; slot < kMaxClients; ++slot) {
        readClient(slot, polledEvents(fds, slot));
    }
    sendInTurn(fds);
    closeStalledClients(fds);
    serveDisconnectRequest();
}

// What poll reported for the client now in the slot; 0 for a client accepted after the poll
// (or a free slot), which this round knows nothing about.
short HighfrqServer::polledEvents(const PollSet& fds, int slot) const {
    const pollfd& entry = fds[kFirstClientIndex + slot];
    return entry.fd >= 0 && entry.fd == mClientFds[slot].get() ? entry.revents : 0;
}

void HighfrqServer::readClient(int slot, short revents) {
    if ((revents & (POLLIN | POLLERR | POLLHUP)) != 0 && !drainInput(slot)) {
        closeClient(slot);
    }
}

// Reads and discards what the client sent; false when the client is gone.
bool HighfrqServer::drainInput(int slot) {
    uint8_t discard[kDiscardBytes];
    const ssize_t got = ::recv(mClientFds[slot].get(), discard, sizeof discard, MSG_DONTWAIT);
    if (got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))) {
        return true;
    }
    Log::outf("\033[33m HighfrqServer rev client exit, [%d]key=%d.ret=%d\033[0m\n", slot, mClientFds[slot].get(),
              static_cast<int>(got));
    return false;
}

// The clients take records in turn, starting after the one that took the last record, so that
// a client early in the table cannot take every record while the others wait: consecutive
// records go to consecutive ready clients, and readers' shares differ by one record at most.
void HighfrqServer::sendInTurn(const PollSet& fds) {
    const int first = mNextSlot;
    for (int step = 0; step < kMaxClients; ++step) {
        const int slot = (first + step) % kMaxClients;
        if ((polledEvents(fds, slot) & POLLOUT) == 0 || !mClientFds[slot].valid()) {
            continue;
        }
        if (!sendOneRecord(slot)) {
            return;  // nothing waiting
        }
        mNextSlot = (slot + 1) % kMaxClients;
    }
}

// Sends the oldest record whole; false when there was none. A short send would leave the client
// inside a record with no way to find the next one, so it closes the client like a failed one.
bool HighfrqServer::sendOneRecord(int slot) {
    std::shared_ptr<RawFrameCache> cache = mInlet->cache();
    frame_node_t* node = cache ? cache->takeFilled() : nullptr;
    if (node == nullptr) {
        return false;
    }
    const ssize_t sent = ::send(mClientFds[slot].get(), node->mem, node->length, MSG_NOSIGNAL);
    const bool whole = sent == static_cast<ssize_t>(node->length);
    cache->recycle(node);
    if (!whole) {
        Log::outf("\033[33mHighfrqServer send client exit, [%d]key=%d.\033[0m\n", slot, mClientFds[slot].get());
        closeClient(slot);
    }
    return true;
}

// Poll reports no room only while two thirds of a client's send buffer wait unread, so a socket
// that stays without room is a client that stopped reading or a peer that is gone. The send
// time-out alone would never fire: a socket without room is simply never written to.
void HighfrqServer::closeStalledClients(const PollSet& fds) {
    const TimePoint now = mDeps.clock->now();
    for (int slot = 0; slot < kMaxClients; ++slot) {
        const pollfd& entry = fds[kFirstClientIndex + slot];
        if (!mClientFds[slot].valid() || entry.fd != mClientFds[slot].get()) {
            continue;  // free, or accepted after the poll
        }
        if ((entry.revents & POLLOUT) != 0) {
            mStalledSince[slot].reset();
        } else if (!mStalledSince[slot]) {
            mStalledSince[slot] = now;
        } else if (now - *mStalledSince[slot] >= kStallTimeout) {
            Log::outf("\033[33mHighfrqServer send client exit, [%d]key=%d.\033[0m\n", slot, mClientFds[slot].get());
            closeClient(slot);
        }
    }
}

// One client per request: the first in table order.
void HighfrqServer::serveDisconnectRequest() {
    for (int slot = 0; slot < kMaxClients; ++slot) {
        int expected = 1;
        if (mClientFds[slot].valid() && mDisconnectRequest.compare_exchange_strong(expected, 0)) {
            Log::outf("\033[33mHighfrqServer Need to disconnect socket, mClientFds[%d] = %d\033[0m\n", slot,
                      mClientFds[slot].get());
            closeClient(slot);
            return;
        }
    }
}

void HighfrqServer::closeClient(int slot) {
    mClientFds[slot].reset();
    mStalledSince[slot].reset();
    stopImu();
}

void HighfrqServer::closeAllClients() {
    for (int slot = 0; slot < kMaxClients; ++slot) {
        mClientFds[slot].reset();
        mStalledSince[slot].reset();
    }
}
