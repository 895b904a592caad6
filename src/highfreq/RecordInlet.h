// Where producers hand their records in: the server's current record cache, if it has one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "highfreq/RawFrameCache.h"

// Shared between the server and the callbacks it registers elsewhere (the camera's IMU
// callback holds it weakly), so a callback that outlives the server's cache, or the server,
// finds nothing to push into instead of freed memory. A producer keeps the cache alive for the
// length of its own push.
class RecordInlet {
public:
    void attach(std::shared_ptr<RawFrameCache> cache);
    // Detaches the cache and hands it back; producers already pushing finish into it.
    std::shared_ptr<RawFrameCache> detach();
    std::shared_ptr<RawFrameCache> cache() const;

    // One record from a producer that expects a cache: a missing cache is logged. -1 when the
    // record was not accepted (no cache, longer than a buffer); 0 when stored or dropped because
    // every buffer is full.
    int push(const uint8_t* data, size_t length);
    // The IMU path: no cache means the server has stopped, which is not worth a line per sample.
    int pushImu(const uint8_t* data, size_t length);

private:
    int store(RawFrameCache& cache, const uint8_t* data, size_t length);

    mutable std::mutex mMutex;
    std::shared_ptr<RawFrameCache> mCache;  // guarded by mMutex
    std::atomic<unsigned> mTooLong{0};  // records dropped for their length, for pacing the log
};
