// A mutex-guarded FIFO of record buffers, the building block of the record cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// One record buffer. The cache owns the node and its memory; the queues only link them.
struct frame_node_t {
    uint8_t* mem = nullptr;  // page-aligned buffer of `capacity` bytes
    uint32_t capacity = 0;
    uint32_t length = 0;  // bytes of the stored record, 0 when empty
    int index = 0;        // creation order
    frame_node_t* next = nullptr;
};

class FrameNodeQueue {
public:
    FrameNodeQueue() = default;
    FrameNodeQueue(const FrameNodeQueue&) = delete;
    FrameNodeQueue& operator=(const FrameNodeQueue&) = delete;

    // Links node at the tail. The node must not be in any queue.
    void append(frame_node_t* node);
    // Unlinks the head (the oldest node); nullptr when the queue is empty.
    frame_node_t* take();
    size_t count() const;

private:
    mutable std::mutex mMutex;
    // Guarded by mMutex.
    frame_node_t* mHead = nullptr;
    frame_node_t* mTail = nullptr;
    size_t mCount = 0;
};
