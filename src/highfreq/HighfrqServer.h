// The high-frequency server on TCP port 8900: IMU blocks, key events and battery records.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <poll.h>

#include "board_io/UniqueFd.h"
#include "common/PeriodClock.h"
#include "highfreq/RecordInlet.h"
#include "zv/Device.hpp"

// Producers (the camera's IMU callback; through the inlet, the board's two key monitors and its
// battery thread) put records into a pool of four buffers; one accept-and-send thread hands each
// record to exactly one of up to five clients, in turn: the next record goes to the next ready
// client after the one that took the last, so every reader gets its share. A client whose socket
// has had no room for a record for 5 s is closed, and keep-alive probes free the slot of a peer
// that vanished without a close. Anything a client sends is read and discarded.
//
// start/stop/cameraReplaced are called from the owner's thread (start-up, the supervision loop,
// the SIGINT path), never concurrently with each other; startImu, stopImu, setDisconnectRequest
// and pushRecord may be called from any thread.
class HighfrqServer {
public:
    using DeviceProvider = std::function<std::shared_ptr<zv::Device>()>;

    struct Dependencies {
        DeviceProvider device;               // the current camera, or nullptr
        std::shared_ptr<PeriodClock> clock;  // times stalled clients
        // The board's key monitors and battery thread, which feed inlet(): started with the
        // server, the battery thread stopped with it. Either may be empty.
        std::function<void()> startInputs;
        std::function<void()> stopInputs;
    };

    static constexpr int kMaxClients = 5;
    // How long a client's socket may refuse records before the client is closed.
    static constexpr std::chrono::seconds kStallTimeout{5};

    // The instance the app owns (it serves port 8900; the argument only names it).
    static HighfrqServer& getInstance(int port);

    // The real clock, with the given camera source; no board inputs.
    static Dependencies boardDependencies(DeviceProvider device);

    // port 0 picks a free port (tests); localPort() tells which.
    HighfrqServer(int port, Dependencies dependencies);
    // Stops the server if it runs.
    virtual ~HighfrqServer();
    HighfrqServer(const HighfrqServer&) = delete;
    HighfrqServer& operator=(const HighfrqServer&) = delete;

    // 0; -1 cache, socket or bind failure; -2 listen failure; -4 thread failure.
    int start();
    // Stops the board's battery thread and the accept thread (at once, not after a time-out),
    // closes every client and the listening socket and releases the cache. Later pushes are refused. Always 0.
    int stop();

    // Registers the IMU callback on the current camera; -1 without a camera. Called for every
    // new client and around a depth work-mode change.
    int startImu();
    // Clears the IMU-started flag; the camera keeps delivering and unsent blocks are dropped
    // once the buffers are full.
    int stopImu();
    // 1 closes one client (the first in table order) on the next round.
    void setDisconnectRequest(int request);
    // Copies one record into the cache; -1 when the server has no cache or the record is longer
    // than a buffer. A full cache drops the record and still returns 0.
    int pushRecord(const uint8_t* data, size_t length);
    // Called after a camera replug has rebuilt the stream servers on a new device: if IMU
    // delivery was asked for, it is registered again on the new device. 0, or -1 without a camera.
    int cameraReplaced();

    // Where the board's inputs hand their records in; it outlives the server for those holding it.
    std::shared_ptr<RecordInlet> inlet() const { return mInlet; }

    int localPort() const { return mBoundPort.load(); }
    bool imuStarted() const { return mImuStarted.load() != 0; }

private:
    using PollSet = std::array<pollfd, 2 + kMaxClients>;
    using TimePoint = PeriodClock::time_point;

    int openListener();
    bool startAcceptThread();
    int registerImu();
    void wakeAcceptThread();

    // Accept-and-send thread and its helpers (they run on that thread only).
    void acceptLoop();
    void fillPollSet(PollSet& fds) const;
    bool pollFailed();
    void acceptClient();
    int addClient(board::UniqueFd client);
    void serveRound(const PollSet& fds);
    short polledEvents(const PollSet& fds, int slot) const;
    void readClient(int slot, short revents);
    bool drainInput(int slot);
    void sendInTurn(const PollSet& fds);
    bool sendOneRecord(int slot);
    void closeStalledClients(const PollSet& fds);
    void serveDisconnectRequest();
    void closeClient(int slot);
    void closeAllClients();

    // Constant after construction.
    const int mPort;
    const Dependencies mDeps;
    const std::shared_ptr<RecordInlet> mInlet = std::make_shared<RecordInlet>();

    // Used by the owner's thread; the accept thread reads the two descriptors between its start
    // and its join.
    board::UniqueFd mListenFd;
    board::UniqueFd mWakeFd;  // eventfd that ends the accept thread's poll
    std::thread mAcceptThread;

    // Touched by the accept thread only while it runs (the owner after joining it).
    std::array<board::UniqueFd, kMaxClients> mClientFds;
    std::array<std::optional<TimePoint>, kMaxClients> mStalledSince;  // socket without room since
    int mNextSlot = 0;  // where the next record's turn starts: after the client that took the last
    unsigned mPollTimeouts = 0;

    // Atomics, read and written from any thread.
    std::atomic<bool> mRunning{true};
    std::atomic<int> mStarted{0};
    std::atomic<int> mImuStarted{0};
    std::atomic<bool> mImuWanted{false};  // startImu has been called: a new camera gets the callback too
    std::atomic<int> mDisconnectRequest{0};
    std::atomic<int> mBoundPort{0};
};
