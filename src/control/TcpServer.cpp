// Control server flags, client counter and upgrade status.
#include "control/TcpServer.h"

#include <cstdio>
#include <cstring>

#include "common/InstanceSlot.h"

namespace {

const char* upgradeMessage(int status) {
    switch (status) {
        case 0: return "prepare ...";
        case 1: return "Verify upgrade image ...";
        case 2: return "Upgrading ...";
        case 3:
        case 5: return "Update Completed, Please reboot device!";
        case -1: return "Verification failed";
        default: return "Update ERROR !!!";
    }
}

}  // namespace

TcpServer& TcpServer::getInstance() { return InstanceSlot<TcpServer>::get(); }

void TcpServer::requestStop() { mStop.store(true); }

void TcpServer::setServiceActive(bool active) { mServiceActive.store(active); }

int TcpServer::getClientConnectNumber() {
    std::lock_guard<std::mutex> lock(mClientMutex);
    printf("get cliendConnectNumber=%d\n", cliendConnectNumber);
    return cliendConnectNumber;
}

void TcpServer::addClientConnect() {
    std::lock_guard<std::mutex> lock(mClientMutex);
    ++cliendConnectNumber;
    printf("add cliendConnectNumber=%d\n", cliendConnectNumber);
}

void TcpServer::removeClientConnect() {
    std::lock_guard<std::mutex> lock(mClientMutex);
    if (cliendConnectNumber > 0) {
        --cliendConnectNumber;
    }
    printf("remove cliendConnectNumber=%d\n", cliendConnectNumber);
}

void TcpServer::setUpgradeStatus(int status, int progress) {
    printf(">> Upgrade status: %d, percent:%d\n", status, progress);
    std::lock_guard<std::mutex> lock(mStatusMutex);
    mUpgradeStatus.status = static_cast<int16_t>(status);
    mUpgradeStatus.percentage = static_cast<int16_t>(progress);
    // Copied over the old text with its terminator; bytes after it keep older content.
    const char* text = upgradeMessage(status);
    memcpy(mUpgradeStatus.message, text, strlen(text) + 1);
}

UpgradeStatus TcpServer::getUpgradeStatus() {
    std::lock_guard<std::mutex> lock(mStatusMutex);
    return mUpgradeStatus;
}
