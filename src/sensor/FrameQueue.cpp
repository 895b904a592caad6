// Two-frame queue between the SDK's frame thread and the stream's consumer.
#include "sensor/FrameQueue.h"

#include <chrono>

FrameQueue::FrameQueue(uint32_t cap) : capacity(cap) {}

void FrameQueue::push(std::shared_ptr<zv::Frame> frame) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (accepting) {
            frames.push_back(std::move(frame));
            if (frames.size() > capacity) {
                frames.pop_front();
            }
        }
    }
    notEmpty.notify_one();
}

bool FrameQueue::pop(std::shared_ptr<zv::Frame>& frame, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    accepting = true;
    if (frames.empty() && !stopped.load()) {
        // The wait runs on the steady clock; anything shorter than one tick waits one tick.
        std::chrono::steady_clock::duration timeout = std::chrono::milliseconds(timeoutMs);
        if (timeout <= std::chrono::steady_clock::duration::zero()) {
            timeout = std::chrono::steady_clock::duration(1);
        }
        if (!notEmpty.wait_for(lock, timeout, [this] { return !frames.empty() || stopped.load(); })) {
            return false;
        }
    }
    if (frames.empty()) {
        return false;
    }
    frame = std::move(frames.front());
    frames.pop_front();
    lock.unlock();
    notFull.notify_one();
    return true;
}

void FrameQueue::start() {
    std::lock_guard<std::mutex> lock(mutex);
    stopped.store(false);
    accepting = true;
}

void FrameQueue::stop() {
    std::deque<std::shared_ptr<zv::Frame>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        accepting = false;
        stopped.store(true);
        notFull.notify_all();
        dropped.swap(frames);
        notEmpty.notify_all();
    }
    // The dropped frames are released here, outside the lock.
}

size_t FrameQueue::size() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
}

void FrameQueue::clear() {
    std::deque<std::shared_ptr<zv::Frame>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(frames);
    }
    // Released outside the lock, like the frames stop() drops.
}
