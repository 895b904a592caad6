// libFuzzer target: the lossless depth decoder on arbitrary payloads and image sizes; whatever it
// accepts must code and decode back to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/DepthLosslessCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Image size from the first three bytes: up to 512 x 64 pixels; the top bits pick the model
    // (the stream's Huffman coder or one of the Rice alternatives).
    const uint32_t width = 1 + ((data[0] | (data[1] << 8)) & 0x1FF);
    const uint32_t height = 1 + (data[2] & 0x3F);
    const auto model = static_cast<DepthLosslessCodec::Model>((data[2] >> 6) & 3);
    // The payload in a buffer of its exact length, so any read past it is caught.
    const std::vector<uint8_t> payload(data + 3, data + size);
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 2);
    DepthLosslessCodec codec(width, height, model);
    if (!codec.decode(payload.data(), payload.size(), frame.data())) return 0;
    std::vector<uint8_t> coded(codec.maxEncodedSize());
    coded.resize(codec.encode(frame.data(), coded.data(), coded.size()));
    if (coded.empty()) std::abort();
    std::vector<uint8_t> again(frame.size());
    if (!codec.decode(coded.data(), coded.size(), again.data()) || again != frame) std::abort();
    return 0;
}
