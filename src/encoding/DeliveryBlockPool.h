// Output blocks of an encoder, reused: a delivery holds its block until the stream has sent it
// (on another thread, possibly after the next frame is encoded), then the block comes back here
// instead of being freed, so steady streaming allocates nothing per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class DeliveryBlockPool {
public:
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        size_t capacity = 0;
    };

    // Keeps at most keepFree returned blocks; more are freed.
    explicit DeliveryBlockPool(size_t keepFree = 4);

    // A block of at least `capacity` bytes, from the pool when one that large is free. It returns
    // to the pool when its last owner lets go, even after the pool itself is gone.
    std::shared_ptr<Block> acquire(size_t capacity);

    // Blocks allocated so far (not reused); for benchmarks and tests.
    size_t allocations() const;

private:
    struct Shared {
        mutable std::mutex mutex;  // guards free and allocations: blocks return on sending threads
        std::vector<std::unique_ptr<Block>> free;
        size_t keepFree;
        size_t allocations = 0;
    };
    std::shared_ptr<Shared> mShared;
};
