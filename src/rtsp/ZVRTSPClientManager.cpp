// Access policy of the RTSP servers: owner host and per-kind claims.
#include "rtsp/ZVRTSPClientManager.h"

#include <cstring>

#include "common/Log.h"

std::shared_ptr<ZVRTSPClientManager> ZVRTSPClientManager::getInstance() {
    static std::shared_ptr<ZVRTSPClientManager> instance = std::make_shared<ZVRTSPClientManager>();
    return instance;
}

int ZVRTSPClientManager::checkAccess(ConnectionId connection, const char* urlSuffix, const char* clientAddress) {
    if (connection == kNoConnection || urlSuffix == nullptr || clientAddress == nullptr) {
        return -1;
    }
    const int type = getStreamType(urlSuffix);
    // One critical section: a release on another server thread must not clear the owner between
    // the owner check and the claim, or a claim would stand with no owner and let a second host in.
    std::lock_guard<std::mutex> lock(mSlotMutex);
    if (!mOwnerAddress.empty() && mOwnerAddress != clientAddress) {
        return -2;
    }
    if (type == kNoSlot) {
        // Nothing claimed, so nothing would ever release an owner stored here.
        return 0;
    }
    ConnectionId& slot = mStreamSlots[type];
    if (slot != kNoConnection && slot != connection) {
        return -3;
    }
    slot = connection;
    mOwnerAddress = clientAddress;
    return 0;
}

int ZVRTSPClientManager::releaseClient(ConnectionId connection) {
    if (connection == kNoConnection) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(mSlotMutex);
    for (ConnectionId& slot : mStreamSlots) {
        if (slot == connection) {
            slot = kNoConnection;
        }
    }
    clearOwnerWhenIdle();
    return 0;
}

int ZVRTSPClientManager::releaseStream(ConnectionId connection, const char* urlSuffix) {
    if (connection == kNoConnection) {
        return -1;
    }
    const int type = getStreamType(urlSuffix);
    std::lock_guard<std::mutex> lock(mSlotMutex);
    if (type != kNoSlot && mStreamSlots[type] == connection) {
        mStreamSlots[type] = kNoConnection;
    }
    clearOwnerWhenIdle();
    return 0;
}

void ZVRTSPClientManager::clearOwnerWhenIdle() {
    for (ConnectionId slot : mStreamSlots) {
        if (slot != kNoConnection) {
            return;
        }
    }
    mOwnerAddress.clear();
}

int ZVRTSPClientManager::getStreamType(const char* urlSuffix) const {
    if (urlSuffix == nullptr || strstr(urlSuffix, "track") != nullptr) {
        return kNoSlot;
    }
    const char* slash = strchr(urlSuffix, '/');
    std::string kind = slash ? std::string(urlSuffix, slash) : std::string(urlSuffix);
    Log::outf("\033[33m[%s][%d] streamStr = %s\033[0m\n", "getStreamType", 61, kind.c_str());
    const std::optional<protocol::StreamKind> named = protocol::streamKindNamed(kind);
    return named ? protocol::streamKindRow(*named).claimSlot : kNoSlot;
}

int ZVRTSPClientManager::checkIdle() {
    std::lock_guard<std::mutex> lock(mSlotMutex);
    for (ConnectionId slot : mStreamSlots) {
        if (slot != kNoConnection) {
            return -1;
        }
    }
    return 0;
}

std::string ZVRTSPClientManager::ownerAddress() {
    std::lock_guard<std::mutex> lock(mSlotMutex);
    return mOwnerAddress;
}
