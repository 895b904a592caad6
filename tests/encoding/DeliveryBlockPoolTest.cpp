// Encoder output blocks: reuse, growth, the bound on kept blocks, release after the pool and from
// other threads.
#include "encoding/DeliveryBlockPool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "codec/FrameDelivery.h"

// The pool keeps at most two returned blocks. The first acquire allocates. Asking for 80 bytes
// reuses that block; asking for 1000 allocates a second. Five blocks then come back at once and
// two more after them, yet the test requires that of three later requests only one allocates.
TEST(DeliveryBlockPool, ReturnedBlocksAreReusedAndOnlyAFewAreKept) {
    DeliveryBlockPool pool(2);
    const uint8_t* first = nullptr;
    {
        auto a = pool.acquire(100);
        first = a->bytes.get();
        EXPECT_GE(a->capacity, 100u);
    }
    auto again = pool.acquire(80);
    EXPECT_EQ(again->bytes.get(), first) << "a free block large enough is reused";
    auto bigger = pool.acquire(1000);
    EXPECT_NE(bigger->bytes.get(), first);
    EXPECT_EQ(pool.allocations(), 2u);

    std::vector<std::shared_ptr<DeliveryBlockPool::Block>> inFlight;
    for (int i = 0; i < 5; ++i) inFlight.push_back(pool.acquire(10));
    inFlight.clear();
    again.reset();
    bigger.reset();
    const size_t before = pool.allocations();
    for (int i = 0; i < 3; ++i) inFlight.push_back(pool.acquire(10));
    EXPECT_EQ(pool.allocations(), before + 1) << "two kept, the third is new";
}

// 800 acquires across four threads may allocate at most 1 + 4 + 4 blocks, counting the survivor's,
// so nearly all must reuse blocks released on other threads.
TEST(DeliveryBlockPool, BlocksOutliveThePoolAndReturnFromOtherThreads) {
    std::shared_ptr<DeliveryBlockPool::Block> survivor;
    {
        DeliveryBlockPool pool;
        survivor = pool.acquire(64);
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t) {
            senders.emplace_back([&pool] {
                for (int i = 0; i < 200; ++i) {
                    auto block = pool.acquire(256);
                    block->bytes[0] = static_cast<uint8_t>(i);
                    std::thread([held = std::move(block)] {}).join();  // released elsewhere
                }
            });
        }
        for (auto& s : senders) s.join();
        EXPECT_LE(pool.allocations(), 1u + 4u + 4u);
    }
    // The survivor's bytes must stay writable after the pool is destroyed, and releasing the block
    // then must still free it.
    survivor->bytes[63] = 1;  // still valid; freed when let go, the pool gone
    survivor.reset();
}

// appendBytes copies into local storage and refuses anything over kLocalCapacity, adding nothing.
// appendView keeps the shared owner alive, and an empty view adds no block. appendAll moves tail's
// blocks over and leaves tail empty. That gives 3 blocks holding 3 + 2 + 1 = 6 bytes.
TEST(FrameDelivery, LocalBytesViewsAndJoining) {
    FrameDelivery d;
    const uint8_t head[3] = {1, 2, 3};
    EXPECT_TRUE(d.appendBytes(head, sizeof head));
    uint8_t big[FrameDelivery::kLocalCapacity + 1] = {};
    EXPECT_FALSE(d.appendBytes(big, sizeof big)) << "large bytes must be views";
    auto body = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{4, 5});
    d.appendView(body->data(), body->size(), body);
    d.appendView(body->data(), 0, body);  // an empty view adds no block
    FrameDelivery tail;
    tail.appendBytes(head, 1);
    d.appendAll(std::move(tail));
    EXPECT_TRUE(tail.empty());
    EXPECT_EQ(d.blocks().size(), 3u);
    EXPECT_EQ(d.size(), 6u);
    EXPECT_EQ(d.flatten(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 1}));
}
