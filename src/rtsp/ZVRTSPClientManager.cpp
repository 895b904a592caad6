// Access policy of the RTSP servers: owner host and per-kind claims.
#include "rtsp/ZVRTSPClientManager.h"

#include <cstdio>
#include <cstring>

std::shared_ptr<ZVRTSPClientManager> ZVRTSPClientManager::getInstance() {
    static std::shared_ptr<ZVRTSPClientManager> instance = std::make_shared<ZVRTSPClientManager>();
    return instance;
}

int ZVRTSPClientManager::checkAccess(int clientSocket, const char* urlSuffix, const char* clientAddress) {
    if (clientSocket < 0 || urlSuffix == nullptr || clientAddress == nullptr) {
        return -1;
    }
    // One critical section: a release on another server thread must not clear the owner between
    // storing it and claiming the slot, or a claim would stand with no owner and let a second host in.
    std::lock_guard<std::mutex> lock(mSlotMutex);
    if (!mOwnerAddress.empty() && mOwnerAddress != clientAddress) {
        return -2;
    }
    if (mOwnerAddress.empty()) {
        mOwnerAddress = clientAddress;
    }
    int type = getStreamType(urlSuffix);
    if (type == kNoSlot) {
        return 0;
    }
    if (mStreamSlots[type] < 0) {
        mStreamSlots[type] = clientSocket;
        return 0;
    }
    return -3;
}

int ZVRTSPClientManager::releaseClient(int clientSocket) {
    if (clientSocket < 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(mSlotMutex);
    for (int& slot : mStreamSlots) {
        if (slot == clientSocket) {
            slot = -1;
            break;
        }
    }
    bool anyClaimed = false;
    for (int slot : mStreamSlots) {
        anyClaimed = anyClaimed || slot >= 0;
    }
    if (!anyClaimed) {
        mOwnerAddress.clear();
    }
    return 0;
}

int ZVRTSPClientManager::getStreamType(const char* urlSuffix) const {
    if (urlSuffix == nullptr || strstr(urlSuffix, "track") != nullptr) {
        return kNoSlot;
    }
    const char* slash = strchr(urlSuffix, '/');
    std::string kind = slash ? std::string(urlSuffix, slash) : std::string(urlSuffix);
    printf("\033[33m[%s][%d] streamStr = %s\033[0m\n", "getStreamType", 61, kind.c_str());
    static const char* const kKinds[kStreamKinds] = {"color", "ir_l", "ir_r", "ir", "depth"};
    for (int i = 0; i < kStreamKinds; ++i) {
        if (kind == kKinds[i]) {
            return i;
        }
    }
    return kNoSlot;
}

int ZVRTSPClientManager::checkIdle() {
    std::lock_guard<std::mutex> lock(mSlotMutex);
    for (int slot : mStreamSlots) {
        if (slot >= 0) {
            return -1;
        }
    }
    return 0;
}
