// Scalar block analysis of the mid-value RLE coder.
#include "codec/RleBlockAnalysis.h"

#include <cstring>

namespace rle {

// Only sets bits, never clears them: the mask must already be zeroed, as analyzeScalar and the
// vector forms do before calling.
void analyzeScalarFrom(size_t first, const uint8_t* blocks, size_t count, const uint8_t* end,
                       const LevelBands& bands, uint64_t* smoothMask) {
    for (size_t i = first; i < count; ++i) {
        if (blockSmooth(blocks + 8 * i, end, bands)) {
            smoothMask[i / 64] |= uint64_t{1} << (i % 64);
        }
    }
}

void analyzeScalar(const uint8_t* blocks, size_t count, const uint8_t* end, const LevelBands& bands,
                   uint64_t* smoothMask) {
    // Clears whole words for count blocks, rounded up; e.g. 65 blocks clear 2 words.
    std::memset(smoothMask, 0, ((count + 63) / 64) * sizeof(uint64_t));
    analyzeScalarFrom(0, blocks, count, end, bands, smoothMask);
}

}  // namespace rle
