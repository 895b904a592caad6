// libFuzzer target: the checked RLE decoder on arbitrary streams and image sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/MidRleNeonCompression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Image size from the first three bytes: up to 1024 x 64 pixels.
    const int width = 1 + ((data[0] | (data[1] << 8)) & 0x3FF);
    const int height = 1 + (data[2] & 0x3F);
    // The stream in a buffer of its exact length, so any read past it is caught.
    const std::vector<uint8_t> stream(data + 3, data + size);
    std::vector<uint8_t> image(static_cast<size_t>(width) * height);
    MidRleNeonCompression codec(width, height, 1);
    int outLen = -7;
    int status = 1;
    codec.mdecompressBuffer(stream.data(), static_cast<int>(stream.size()), image.data(), outLen, status);
    if (status == 0 && outLen != width * height) std::abort();
    if (status != 0 && (status != -1 || outLen != -7)) std::abort();
    return 0;
}
