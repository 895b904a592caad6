// Bounded hand-over of frames from the SDK's frame thread to one consumer, with a time-out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "zv/Frame.hpp"

class FrameQueue {
public:
    explicit FrameQueue(uint32_t capacity);

    // Stores the frame while accepting, dropping the oldest beyond capacity; wakes one consumer.
    void push(std::shared_ptr<zv::Frame> frame);
    // Waits up to timeoutMs (at least one clock tick) for a frame; false on time-out or when
    // stopped and empty. Makes the queue accept pushes again.
    bool pop(std::shared_ptr<zv::Frame>& frame, int timeoutMs);
    // Accepting and not stopped.
    void start();
    // Refuses pushes, drops every queued frame and releases waiting consumers at once.
    void stop();
    size_t size();
    // Drops every queued frame, leaving the queue accepting and consumers waiting as before.
    void clear();

private:
    std::deque<std::shared_ptr<zv::Frame>> frames;  // oldest first
    std::mutex mutex;                               // guards every field
    std::condition_variable notEmpty;
    std::condition_variable notFull;  // signalled for symmetry; nothing waits on it
    const uint32_t capacity;
    bool accepting = true;
    // Atomic as well, because the wait predicate reads it.
    std::atomic<bool> stopped{false};
};
