// FIFO of record buffers: append at the tail, take from the head, both under the queue's mutex.
#include "highfreq/FrameNodeQueue.h"

void FrameNodeQueue::append(frame_node_t* node) {
    node->next = nullptr;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mTail != nullptr) {
        mTail->next = node;
    } else {
        mHead = node;
    }
    mTail = node;
    ++mCount;
}

frame_node_t* FrameNodeQueue::take() {
    std::lock_guard<std::mutex> lock(mMutex);
    frame_node_t* node = mHead;
    if (node == nullptr) {
        return nullptr;
    }
    mHead = node->next;
    if (mHead == nullptr) {
        mTail = nullptr;
    }
    --mCount;
    node->next = nullptr;
    return node;
}

size_t FrameNodeQueue::count() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCount;
}
