// The producers' entry into the record cache.
#include "highfreq/RecordInlet.h"

#include "common/Log.h"

void RecordInlet::attach(std::shared_ptr<RawFrameCache> cache) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCache = std::move(cache);
}

std::shared_ptr<RawFrameCache> RecordInlet::detach() {
    std::lock_guard<std::mutex> lock(mMutex);
    return std::move(mCache);
}

std::shared_ptr<RawFrameCache> RecordInlet::cache() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCache;
}

int RecordInlet::push(const uint8_t* data, size_t length) {
    std::shared_ptr<RawFrameCache> target = cache();
    if (!target) {
        Log::outf("[%d]failed to get raw cache!\n", 388);
        return -1;
    }
    return store(*target, data, length);
}

int RecordInlet::pushImu(const uint8_t* data, size_t length) {
    std::shared_ptr<RawFrameCache> target = cache();
    return target ? store(*target, data, length) : -1;
}

// Copies the record in; a record longer than a buffer is dropped whole, never clipped, since a
// clipped record would desynchronise the client's parsing.
int RecordInlet::store(RawFrameCache& cache, const uint8_t* data, size_t length) {
    switch (cache.push(data, length)) {
        case RawFrameCache::PushResult::Stored:
        case RawFrameCache::PushResult::Full:
            return 0;
        case RawFrameCache::PushResult::TooLong:
            break;
    }
    // A camera that always sends long blocks would otherwise print 100 lines a second.
    const unsigned dropped = ++mTooLong;
    if (dropped == 1 || dropped % 1000 == 0) {
        Log::outf("record of %zu bytes does not fit a %u-byte buffer, dropped (%u so far)\n", length,
                  cache.bufferCapacity(), dropped);
    }
    return -1;
}
