// Block list of one delivery.
#include "codec/FrameDelivery.h"

#include <cstring>

// Copies into the block's local array, so the caller's buffer may be reused at once; a size of 0
// still appends an empty block.
bool FrameDelivery::appendBytes(const void* data, size_t size) {
    if (size > kLocalCapacity) {
        return false;
    }
    // emplace_back may reallocate mBlocks, so references taken from blocks() do not survive an
    // append.
    Block& block = mBlocks.emplace_back();
    std::memcpy(block.local.data(), data, size);
    block.size = size;
    mSize += size;
    return true;
}

void FrameDelivery::appendView(const uint8_t* data, size_t size, std::shared_ptr<const void> owner) {
    if (size == 0) {
        return;
    }
    Block& block = mBlocks.emplace_back();
    block.view = data;
    block.size = size;
    block.owner = std::move(owner);
    mSize += size;
}

// Blocks move with their owners, so views taken from other stay alive here; clearing other keeps
// its size from counting in both.
void FrameDelivery::appendAll(FrameDelivery&& other) {
    for (Block& block : other.mBlocks) {
        mBlocks.push_back(std::move(block));
    }
    mSize += other.mSize;
    other.clear();
}

void FrameDelivery::clear() {
    mBlocks.clear();
    mSize = 0;
}

std::vector<uint8_t> FrameDelivery::flatten() const {
    std::vector<uint8_t> all;
    all.reserve(mSize);
    for (const Block& block : mBlocks) {
        all.insert(all.end(), block.bytes(), block.bytes() + block.size);
    }
    return all;
}
