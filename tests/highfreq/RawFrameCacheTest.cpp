// Tests of the record cache: four page-aligned buffers, order, dropping when full, oversize
// records, and producers racing the sending side.
#include "highfreq/RawFrameCache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "highfreq/RecordInlet.h"

namespace {

// Byte i of the record is tag + i, truncated to 8 bits, so records differ by tag and length; for
// example, tag 250 with length 8 gives 250, 251, 252, 253, 254, 255, 0, 1.
std::vector<uint8_t> recordOf(uint8_t tag, size_t length) {
    std::vector<uint8_t> record(length, 0);
    for (size_t i = 0; i < length; ++i) {
        record[i] = static_cast<uint8_t>(tag + i);
    }
    return record;
}

// Takes every filled record, oldest first, recycling the buffers.
std::vector<std::vector<uint8_t>> drain(RawFrameCache& cache) {
    std::vector<std::vector<uint8_t>> out;
    // takeFilled returns null once no filled record is left, which ends the loop. Each record is
    // copied out before recycle because recycling sets the node's length back to 0.
    while (frame_node_t* node = cache.takeFilled()) {
        out.emplace_back(node->mem, node->mem + node->length);
        cache.recycle(node);
    }
    return out;
}

TEST(RawFrameCache, HasFourPageAlignedBuffersOfAWholePage) {
    auto cache = RawFrameCache::create();
    ASSERT_TRUE(cache);
    const long page = sysconf(_SC_PAGESIZE);
    EXPECT_EQ(cache->bufferCount(), 4);
    EXPECT_EQ(cache->freeCount(), 4u);
    EXPECT_EQ(cache->filledCount(), 0u);
    // The capacity must be a whole number of pages (for example 4096 or 8192 bytes) and at least
    // 256 bytes, which is the size of the largest records pushed in these tests.
    EXPECT_EQ(cache->bufferCapacity() % page, 0u);
    EXPECT_GE(cache->bufferCapacity(), 256u);
    std::vector<frame_node_t*> nodes;
    // Four stored records fill every buffer, so the loop below sees all four nodes.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(cache->push(recordOf(0, 8).data(), 8), RawFrameCache::PushResult::Stored);
    }
    while (frame_node_t* node = cache->takeFilled()) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(node->mem) % page, 0u);
        EXPECT_EQ(node->capacity, cache->bufferCapacity());
        nodes.push_back(node);
    }
    ASSERT_EQ(nodes.size(), 4u);
    // Recycling returns each node to the free list and clears its length, so the free count is
    // back to four at the end.
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->index, static_cast<int>(i));  // the free buffers are used in creation order
        cache->recycle(nodes[i]);
        EXPECT_EQ(nodes[i]->length, 0u);
    }
    EXPECT_EQ(cache->freeCount(), 4u);
}

TEST(RawFrameCache, KeepsTheFirstFourRecordsInOrderAndDropsTheRest) {
    auto cache = RawFrameCache::create();
    ASSERT_TRUE(cache);
    std::vector<RawFrameCache::PushResult> results;
    // Six 48-byte records go into four buffers. Pushes five and six come back Full instead of
    // evicting older records, which is why the drain yields tags 1 to 4.
    for (uint8_t tag = 1; tag <= 6; ++tag) {
        results.push_back(cache->push(recordOf(tag, 48).data(), 48));
    }
    using R = RawFrameCache::PushResult;
    EXPECT_EQ(results, (std::vector<R>{R::Stored, R::Stored, R::Stored, R::Stored, R::Full, R::Full}));
    EXPECT_EQ(cache->freeCount(), 0u);
    const auto records = drain(*cache);
    ASSERT_EQ(records.size(), 4u);
    for (uint8_t tag = 1; tag <= 4; ++tag) {
        EXPECT_EQ(records[tag - 1], recordOf(tag, 48));
    }
    // Buffers freed by the sender take new records again.
    EXPECT_EQ(cache->push(recordOf(7, 248).data(), 248), RawFrameCache::PushResult::Stored);
    EXPECT_EQ(drain(*cache), (std::vector<std::vector<uint8_t>>{recordOf(7, 248)}));
}

TEST(RawFrameCache, InterleavedPushAndTakeKeepOrder) {
    auto cache = RawFrameCache::create();
    ASSERT_TRUE(cache);
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::vector<uint8_t>> received;
    for (uint8_t tag = 0; tag < 20; ++tag) {
        // The lengths run 1, 11, 21 … 191, so each fits one buffer. Draining after tags 2, 5, 8,
        // 11, 14 and 17 keeps at most three records filled, so no push can return Full. The final
        // drain below takes tags 18 and 19.
        const size_t length = 1 + tag * 10;
        ASSERT_EQ(cache->push(recordOf(tag, length).data(), length), RawFrameCache::PushResult::Stored);
        sent.push_back(recordOf(tag, length));
        if (tag % 3 == 2) {
            for (auto& record : drain(*cache)) {
                received.push_back(record);
            }
        }
    }
    for (auto& record : drain(*cache)) {
        received.push_back(record);
    }
    EXPECT_EQ(received, sent);
}

TEST(RawFrameCache, RefusesARecordLongerThanABufferWithoutTouchingIt) {
    auto cache = RawFrameCache::create();
    ASSERT_TRUE(cache);
    const size_t capacity = cache->bufferCapacity();
    // One byte over capacity is TooLong, and the free count stays at four, so no buffer was taken.
    // A record of exactly capacity bytes is still Stored, which shows the limit is inclusive.
    const auto tooLong = recordOf(9, capacity + 1);
    EXPECT_EQ(cache->push(tooLong.data(), tooLong.size()), RawFrameCache::PushResult::TooLong);
    EXPECT_EQ(cache->freeCount(), 4u);
    const auto exact = recordOf(3, capacity);
    EXPECT_EQ(cache->push(exact.data(), exact.size()), RawFrameCache::PushResult::Stored);
    EXPECT_EQ(drain(*cache), (std::vector<std::vector<uint8_t>>{exact}));
}

TEST(RecordInlet, LogsAndRefusesWithoutACacheOrForAnOversizeRecord) {
    // A default-constructed inlet has no cache, so push and pushImu both return -1. Only push
    // prints the line checked below.
    RecordInlet inlet;
    const auto record = recordOf(1, 248);
    testing::internal::CaptureStdout();
    EXPECT_EQ(inlet.push(record.data(), record.size()), -1);
    EXPECT_EQ(inlet.pushImu(record.data(), record.size()), -1);
    const std::string noCache = testing::internal::GetCapturedStdout();
    EXPECT_EQ(noCache, "[388]failed to get raw cache!\n");  // once: the IMU path stays quiet

    inlet.attach(RawFrameCache::create());
    // With a cache attached, an oversize IMU record returns -1 and logs a message that contains
    // "dropped".
    const auto tooLong = recordOf(2, inlet.cache()->bufferCapacity() + 100);
    testing::internal::CaptureStdout();
    EXPECT_EQ(inlet.pushImu(tooLong.data(), tooLong.size()), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("dropped"), std::string::npos);
    // Four of the six 248-byte records fill the buffers. The two that find the cache full still
    // return 0.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(inlet.push(record.data(), record.size()), 0);  // full: dropped, not an error
    }
    EXPECT_EQ(inlet.cache()->filledCount(), 4u);
    // detach reports true here, and afterwards cache() tests false.
    EXPECT_TRUE(inlet.detach());
    EXPECT_FALSE(inlet.cache());
}

// Producers on several threads against one consumer: every record that was stored comes out
// whole and exactly once; the cache ends with all four buffers free.
TEST(RawFrameCache, ProducersAndTheSenderRaceSafely) {
    auto cache = RawFrameCache::create();
    ASSERT_TRUE(cache);
    // There are 3 × 2000 = 6000 attempted pushes in total. Only the Stored ones are counted,
    // because pushes made while all four buffers wait for the consumer come back Full.
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 2000;
    std::atomic<int> stored{0};
    std::atomic<bool> producing{true};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // Every byte of a record holds its producer's index, so a buffer written by two
                // producers would show unequal bytes.
                std::vector<uint8_t> record(64, static_cast<uint8_t>(p));
                if (cache->push(record.data(), record.size()) == RawFrameCache::PushResult::Stored) {
                    ++stored;
                }
            }
        });
    }
    int taken = 0;
    std::thread consumer([&] {
        // The consumer stops only when production has ended and no filled record remains.
        // producing is cleared only after every producer has joined, so the last records stored
        // are still drained.
        while (producing.load() || cache->filledCount() > 0) {
            if (frame_node_t* node = cache->takeFilled()) {
                EXPECT_EQ(node->length, 64u);
                for (uint32_t i = 1; i < node->length; ++i) {
                    ASSERT_EQ(node->mem[i], node->mem[0]);  // never a mix of two records
                }
                cache->recycle(node);
                ++taken;
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (auto& producer : producers) {
        producer.join();
    }
    producing = false;
    consumer.join();
    // taken equal to stored means each stored record came out exactly once. A free count of four
    // means every buffer was recycled.
    EXPECT_EQ(taken, stored.load());
    EXPECT_GT(taken, 0);
    EXPECT_EQ(cache->freeCount(), 4u);
}

}  // namespace
