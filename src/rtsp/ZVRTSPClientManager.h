// Access policy of the RTSP servers: one client host at a time, one claiming connection per stream kind.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "protocol/StreamKinds.h"

class ZVRTSPClientManager {
public:
    // Names one RTSP connection for the life of the process. Socket numbers are not used: the
    // kernel hands a closed connection's number to the next one, which would inherit its claims.
    using ConnectionId = uint64_t;
    static constexpr ConnectionId kNoConnection = 0;

    static constexpr int kStreamKinds = static_cast<int>(protocol::kStreamKindCount);
    // getStreamType result for suffixes that claim nothing ("track" URLs, unknown kinds).
    static constexpr int kNoSlot = kStreamKinds;

    // Shared by every RTSP server thread and the property handler.
    static std::shared_ptr<ZVRTSPClientManager> getInstance();

    // 0 when allowed; -1 bad arguments, -2 another host owns the box, -3 another connection holds
    // the stream kind. A granted claim makes the host the owner; a connection that already holds
    // the kind is allowed again. Callers pass only paths the server serves.
    int checkAccess(ConnectionId connection, const char* urlSuffix, const char* clientAddress);
    // Frees every claim of the connection; clears the owner once nothing is claimed. -1 for kNoConnection.
    int releaseClient(ConnectionId connection);
    // Frees the connection's claim on the suffix's stream kind (if it holds it); clears the owner
    // once nothing is claimed. -1 for kNoConnection.
    int releaseStream(ConnectionId connection, const char* urlSuffix);
    // Claim slot of the stream kind at the start of the suffix (the kind table's claimSlot) or kNoSlot.
    int getStreamType(const char* urlSuffix) const;
    // 0 when no stream kind is claimed, -1 otherwise.
    int checkIdle();
    // The owner host, empty when none; for the log and the tests.
    std::string ownerAddress();

    ZVRTSPClientManager() { mStreamSlots.fill(kNoConnection); }
    ZVRTSPClientManager(const ZVRTSPClientManager&) = delete;
    ZVRTSPClientManager& operator=(const ZVRTSPClientManager&) = delete;

private:
    void clearOwnerWhenIdle();  // needs mSlotMutex

    // All RTSP threads and the property handler come here; mSlotMutex guards both fields, so the
    // owner is set and cleared in the same critical section as the claims it stands for.
    std::mutex mSlotMutex;
    std::string mOwnerAddress;                              // guarded by mSlotMutex
    std::array<ConnectionId, kStreamKinds> mStreamSlots{};  // guarded by mSlotMutex; kNoConnection when free
};
