// The record cache: four page-aligned buffers cycled between free_queue and ok_queue.
#include "highfreq/RawFrameCache.h"

#include <unistd.h>

#include <cstring>
#include <new>

#include "common/Log.h"

namespace {

// Rounds up to whole pages, for example 248 bytes with a 4096-byte page gives (248 + 4095) / 4096
// * 4096 = 4096; a failed sysconf falls back to 4096.
uint32_t pageRounded(size_t bytes) {
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) {
        page = 4096;
    }
    const size_t pageSize = static_cast<size_t>(page);
    return static_cast<uint32_t>((bytes + pageSize - 1) / pageSize * pageSize);
}

}  // namespace

std::shared_ptr<RawFrameCache> RawFrameCache::create() {
    // The nothrow new yields nullptr instead of throwing, which lets create report failure by
    // returning nullptr.
    std::shared_ptr<RawFrameCache> cache(new (std::nothrow) RawFrameCache());
    if (!cache) {
        Log::line("malloc g_raw_cache failure");
        return nullptr;
    }
    // Buffers whose allocation fails are skipped, so the cache may hold fewer than kNodeCount
    // buffers, or none, and then every push returns Full.
    cache->allocateNodes();
    return cache;
}

// A node whose buffer cannot be allocated is left out: fewer buffers, not a failed cache.
void RawFrameCache::allocateNodes() {
    mCapacity = pageRounded(kRecordBytes);
    const size_t alignment = mCapacity;  // one whole page
    for (int i = 0; i < kNodeCount; ++i) {
        void* memory = nullptr;
        if (posix_memalign(&memory, alignment, mCapacity) != 0) {
            Log::line("failed to malloc frame_node_t->mem field");
            continue;
        }
        mBuffers[i].reset(static_cast<uint8_t*>(memory));
        frame_node_t& node = mNodes[i];
        node.mem = mBuffers[i].get();
        node.capacity = mCapacity;
        node.length = 0;
        node.index = i;
        free_queue.append(&node);
        ++mBufferCount;
    }
}

// Length is checked before a node is taken, so a record that is too long never uses up a free
// buffer.
RawFrameCache::PushResult RawFrameCache::push(const uint8_t* data, size_t length) {
    if (length > mCapacity) {
        return PushResult::TooLong;
    }
    frame_node_t* node = free_queue.take();
    if (node == nullptr) {
        return PushResult::Full;
    }
    if (length > 0) {
        std::memcpy(node->mem, data, length);
    }
    node->length = static_cast<uint32_t>(length);
    // The node joins ok_queue only after its bytes and length are written, so takeFilled never
    // hands out a half-filled buffer.
    ok_queue.append(node);
    return PushResult::Stored;
}

frame_node_t* RawFrameCache::takeFilled() { return ok_queue.take(); }

// Length 0 marks the buffer empty again; the node must come from takeFilled and must not be in any
// queue.
void RawFrameCache::recycle(frame_node_t* node) {
    node->length = 0;
    free_queue.append(node);
}
