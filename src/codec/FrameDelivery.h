// One delivery of a stream as a short list of byte blocks sent back to back: small bytes the parser
// writes itself (frame header, start codes) and views of bytes that stay where they are (a camera
// frame, an encoder's pooled block), each kept alive by its owner until the delivery is sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FrameDelivery {
public:
    static constexpr size_t kLocalCapacity = 40;  // a frame header with its IR extension fits

    struct Block {
        const uint8_t* view = nullptr;  // bytes elsewhere, alive while `owner` is
        size_t size = 0;
        std::shared_ptr<const void> owner;
        std::array<uint8_t, kLocalCapacity> local{};  // the block's own bytes when `view` is null

        const uint8_t* bytes() const { return view ? view : local.data(); }
    };

    // Appends bytes copied into the delivery; false (nothing appended) above kLocalCapacity.
    bool appendBytes(const void* data, size_t size);
    // Appends a view of bytes that stay in place while `owner` lives.
    void appendView(const uint8_t* data, size_t size, std::shared_ptr<const void> owner);
    // Appends every block of `other`, which is left empty.
    void appendAll(FrameDelivery&& other);

    const std::vector<Block>& blocks() const { return mBlocks; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    void clear();
    // The blocks joined into one byte string (tests, tools).
    std::vector<uint8_t> flatten() const;

private:
    std::vector<Block> mBlocks;
    size_t mSize = 0;
};
