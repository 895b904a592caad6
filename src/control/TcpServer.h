// Control server of port 8090: six client slots with one thread each, the heartbeat time-out, the
// pause gate, and the flags, counters and upgrade status other subsystems read and write.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "board_io/UniqueFd.h"
#include "common/UpgradeStatusSink.h"
#include "upgrade/FirmwareUpload.h"
#include "control/ControlDispatcher.h"
#include "protocol/UpgradeStatusRecord.h"

class TcpServer : public UpgradeStatusSink {
public:
    static constexpr int kSlotCount = 6;

    // What the server itself needs besides the dispatcher's hooks; defaults are the board's.
    struct Options {
        // Receive and accept time-out; a silent client is checked once per time-out.
        std::chrono::milliseconds receiveTimeout{5000};
        // A request (or upload packet) must arrive whole within this time of its first byte.
        std::chrono::milliseconds wholeRequestTimeout{5000};
        // A reply the client does not take within this time ends its connection.
        std::chrono::milliseconds sendTimeout{5000};
        // Whole seconds of a monotonic clock (heartbeat time-out).
        std::function<int64_t()> clock;
        // True while the discovery library holds the box paused.
        std::function<bool()> paused;
        // The high-frequency server's disconnect request: raised when the last client timed out,
        // cleared after every request. Empty while that server does not exist.
        std::function<void(bool requested)> setHighFrequencyDisconnect;
        // Makes the firmware upload of this server (start, chunks, end, the upgrade run); empty:
        // uploads are refused.
        std::function<std::unique_ptr<FirmwareUpload>(TcpServer& server)> makeUpload;
    };

    // The instance the app owns.
    static TcpServer& getInstance();

    TcpServer();
    // Stops the slots (see stop).
    ~TcpServer() override;

    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Listens on port (0: any free port, see boundPort) and starts the six slot threads, which
    // hand every request to a dispatcher built from hooks. The server fills in the hooks for its
    // own state (upload flag, upgrade status). 0, or -1 when the socket cannot be set up or the
    // server runs already.
    int start(int port, control::ControlDispatcher::Hooks hooks, Options options);
    int start(int port, control::ControlDispatcher::Hooks hooks);
    // Sets the stop flag, shuts the listening and client sockets down so that every slot thread
    // leaves at once, and joins them. Idempotent; the server cannot be started again. Never call
    // it from a slot thread.
    void stop();
    int boundPort() const { return mBoundPort.load(); }

    // Client threads leave their loops once this is set (stop also does it).
    void requestStop();
    bool stopRequested() const { return mStop.load(); }

    // True while the box offers its services; uploads are refused while false.
    void setServiceActive(bool active);
    bool isServiceActive() const { return mServiceActive.load(); }

    // Connected control clients; prints "get cliendConnectNumber=%d".
    int getClientConnectNumber();
    void addClientConnect();
    // Never goes below 0.
    void removeClientConnect();

    // Prints the new status and stores it with its message text.
    void setUpgradeStatus(UpgradePhase phase, int progress) override;
    // A copy taken under the status lock.
    UpgradeStatus getUpgradeStatus();

    // True from the start of an upload until the upgrade after it has ended.
    bool isRawTransferActive() const { return mRawTransferActive.load(); }
    void setRawTransferActive(bool active) { mRawTransferActive.store(active); }

private:
    enum class ClientEnd { Disconnected, TimedOut, Stopped };
    // receiveRequest: a request began but did not arrive whole in time.
    static constexpr ssize_t kIncomplete = -2;
    struct TcpClientInstance;

    int openListenSocket(int port);
    void clientThread(TcpClientInstance* slot);
    bool acceptClient(TcpClientInstance& slot, int64_t& lastActivity);
    ClientEnd serveClient(TcpClientInstance& slot, int64_t& lastActivity);
    // Bytes of the slot's next upload packet; 0 while it reads normal requests.
    size_t uploadPacketBytes(const TcpClientInstance& slot) const;
    // The reply of one request (an upload packet, an upload request, or anything else).
    size_t answer(TcpClientInstance& slot, std::span<uint8_t> request, size_t received, bool rawMode,
                  std::span<uint8_t> reply);
    // One whole request, framed by its header: 8 + size field x 2 bytes, or an upload packet of
    // the length the upload expects. The count; 0 when the peer closed, negative when nothing came
    // within the receive time-out or on an error, kIncomplete when a request did not arrive whole
    // in time. A
    // request longer than the buffer is read and dropped, and its count is the buffer's size + 1.
    ssize_t receiveRequest(TcpClientInstance& slot, std::span<uint8_t> request, std::span<uint8_t> scratch);
    // Reads exactly bytes.size() bytes before deadline: the count, 0 when the peer closed, -1 on
    // time-out or error.
    ssize_t receiveWhole(int fd, std::span<uint8_t> bytes, std::chrono::steady_clock::time_point deadline);
    // Takes the last byte of a request whose size field rounds up when it is there (and is not
    // the next request's magic) into last; false when the request ends without it.
    static bool takeRoundingByte(int fd, uint8_t& last);
    bool sendReply(TcpClientInstance& slot, std::span<const uint8_t> request, std::span<const uint8_t> reply);
    void closeClient(TcpClientInstance& slot);
    void onDisconnected(TcpClientInstance& slot);
    void onHeartbeatTimeout(TcpClientInstance& slot);
    void setLed(LedState state);
    int64_t now() const;
    // Send time-out and keep-alive of an accepted client socket.
    void configureClientSocket(int fd) const;

    std::atomic<bool> mStop{false};
    std::atomic<bool> mServiceActive{false};
    std::atomic<bool> mRawTransferActive{false};
    std::atomic<int> mBoundPort{0};

    // Set by start before the slot threads run, read-only while they run, released by stop after
    // joining them.
    control::ControlDispatcher::Hooks mHooks;
    Options mOptions;
    std::unique_ptr<control::ControlDispatcher> mDispatcher;
    std::unique_ptr<FirmwareUpload> mUpload;
    board::UniqueFd mListenFd;
    std::vector<std::unique_ptr<TcpClientInstance>> mSlots;

    // Lock order: mLifecycleMutex before mSlotMutex; mStatusMutex and mClientMutex are leaves.
    // mLifecycleMutex serialises start and stop (the threads are joined after it is released).
    std::mutex mLifecycleMutex;
    // mSlotMutex guards each slot's client socket (set and closed by its thread, shut down by stop)
    // and the slot list while stop takes it away.
    std::mutex mSlotMutex;
    std::mutex mStatusMutex;  // guards mUpgradeStatus
    UpgradeStatus mUpgradeStatus{};
    std::mutex mClientMutex;  // guards cliendConnectNumber
    int cliendConnectNumber = 0;
};
