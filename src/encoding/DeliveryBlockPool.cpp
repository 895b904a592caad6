// Reused encoder output blocks.
#include "encoding/DeliveryBlockPool.h"

// The shared state sits behind a shared_ptr so that blocks still held by deliveries can find it
// through a weak_ptr after the pool object itself is destroyed.
DeliveryBlockPool::DeliveryBlockPool(size_t keepFree) : mShared(std::make_shared<Shared>()) {
    mShared->keepFree = keepFree;
}

std::shared_ptr<DeliveryBlockPool::Block> DeliveryBlockPool::acquire(size_t capacity) {
    std::unique_ptr<Block> block;
    {
        std::lock_guard<std::mutex> lock(mShared->mutex);
        // First fit, in the order blocks came back: the first free block that is large enough is
        // taken, even one much larger than asked.
        for (auto it = mShared->free.begin(); it != mShared->free.end(); ++it) {
            if ((*it)->capacity >= capacity) {
                block = std::move(*it);
                mShared->free.erase(it);
                break;
            }
        }
        if (!block) {
            // Counted under the lock even though the allocation itself happens after the lock is
            // released.
            ++mShared->allocations;
        }
    }
    // Allocating outside the lock keeps returning threads from waiting on it.
    if (!block) {
        block = std::make_unique<Block>();
        block->bytes = std::make_unique<uint8_t[]>(capacity);
        block->capacity = capacity;
    }
    // A weak reference, so outstanding blocks do not keep the free list alive; once it is gone,
    // lock() fails and owned frees the block.
    std::weak_ptr<Shared> home = mShared;
    return std::shared_ptr<Block>(block.release(), [home](Block* returned) {
        std::unique_ptr<Block> owned(returned);
        if (std::shared_ptr<Shared> shared = home.lock()) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            // A returned block is kept only while fewer than keepFree are free; with keepFree 0
            // every block is freed.
            if (shared->free.size() < shared->keepFree) {
                shared->free.push_back(std::move(owned));
            }
        }
    });
}

size_t DeliveryBlockPool::allocations() const {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    return mShared->allocations;
}
