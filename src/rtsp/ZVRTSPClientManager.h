// Access policy of the RTSP servers: one client host at a time, one claiming connection per stream kind.
#pragma once

#include <array>
#include <list>
#include <memory>
#include <mutex>
#include <string>

class ZVRTSPClientManager {
public:
    static constexpr int kStreamKinds = 5;
    // getStreamType result for suffixes that claim nothing ("track" URLs, unknown kinds).
    static constexpr int kNoSlot = 5;

    // Shared by every RTSP server thread and the property handler.
    static std::shared_ptr<ZVRTSPClientManager> getInstance();

    // 0 when allowed; -1 bad arguments, -2 another host owns the box, -3 the stream kind is claimed.
    // The first host seen becomes the owner, even when the claim is then refused.
    int checkAccess(int clientSocket, const char* urlSuffix, const char* clientAddress);
    // Frees the claim of this socket; clears the owner once nothing is claimed. -1 for a negative socket.
    int releaseClient(int clientSocket);
    // Slot of the stream kind at the start of the suffix (0 color, 1 ir_l, 2 ir_r, 3 ir, 4 depth) or kNoSlot.
    int getStreamType(const char* urlSuffix) const;
    // 0 when no stream kind is claimed, -1 otherwise.
    int checkIdle();

    ZVRTSPClientManager() { mStreamSlots.fill(-1); }
    ZVRTSPClientManager(const ZVRTSPClientManager&) = delete;
    ZVRTSPClientManager& operator=(const ZVRTSPClientManager&) = delete;

private:
    // Guarded by mSlotMutex, like the slots: all RTSP threads and the property handler read it.
    std::string mOwnerAddress;
    std::list<int> mClients;  // kept for layout compatibility; unused
    std::array<int, kStreamKinds> mStreamSlots{};  // socket of the claiming connection, -1 when free
    std::mutex mMutex;                              // unused
    std::mutex mSlotMutex;                          // guards mStreamSlots and mOwnerAddress
};
