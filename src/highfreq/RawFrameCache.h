// The pool of preallocated record buffers between the producers and the sending thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "highfreq/FrameNodeQueue.h"

// Producers copy a record into a free buffer (ok_queue gets it); the sending thread takes the
// oldest filled buffer, sends it and recycles it. Nothing is allocated after creation: when all
// buffers are filled, new records are dropped. Every operation may be called from any thread.
class RawFrameCache {
public:
    static constexpr int kNodeCount = 4;
    static constexpr size_t kRecordBytes = 256;  // rounded up to a whole page per buffer

    enum class PushResult { Stored, Full, TooLong };

    // The cache with as many of its buffers as could be allocated; nullptr when none of the
    // cache itself could be.
    static std::shared_ptr<RawFrameCache> create();

    RawFrameCache(const RawFrameCache&) = delete;
    RawFrameCache& operator=(const RawFrameCache&) = delete;

    // Copies one record into a free buffer. A record longer than a buffer is never stored.
    PushResult push(const uint8_t* data, size_t length);
    // The oldest filled buffer, now owned by the caller until recycle(); nullptr when none.
    frame_node_t* takeFilled();
    // Empties the buffer and returns it to the free buffers.
    void recycle(frame_node_t* node);

    int bufferCount() const { return mBufferCount; }
    uint32_t bufferCapacity() const { return mCapacity; }
    size_t filledCount() const { return ok_queue.count(); }
    size_t freeCount() const { return free_queue.count(); }

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };

    RawFrameCache() = default;
    void allocateNodes();

    // Constant after creation.
    uint32_t mCapacity = 0;
    int mBufferCount = 0;
    std::array<frame_node_t, kNodeCount> mNodes{};
    std::array<std::unique_ptr<uint8_t, FreeDeleter>, kNodeCount> mBuffers;

    // Each queue has its own mutex.
    FrameNodeQueue ok_queue;    // filled records, oldest first
    FrameNodeQueue free_queue;  // empty buffers
};
