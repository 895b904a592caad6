// Control server of port 8090: the flags and counters other subsystems read and write.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/UpgradeStatusSink.h"
#include "control/UpgradeStatus.h"

class TcpServer : public UpgradeStatusSink {
public:
    // The instance the app owns.
    static TcpServer& getInstance();

    TcpServer() = default;

    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Client threads leave their loops once this is set.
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
    void setUpgradeStatus(int status, int progress) override;
    UpgradeStatus getUpgradeStatus();

    // True from the start of an upload until the upgrade after it has ended.
    bool isRawTransferActive() const { return mRawTransferActive.load(); }
    void setRawTransferActive(bool active) { mRawTransferActive.store(active); }

private:
    std::atomic<bool> mStop{false};
    std::atomic<bool> mServiceActive{false};
    std::atomic<bool> mRawTransferActive{false};
    // The two locks are never held together.
    std::mutex mStatusMutex;  // guards mUpgradeStatus
    UpgradeStatus mUpgradeStatus{};
    std::mutex mClientMutex;  // guards cliendConnectNumber
    int cliendConnectNumber = 0;
};
