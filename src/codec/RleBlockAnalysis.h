// Block analysis of the mid-value RLE coder: which 8-byte blocks are smooth, in scalar and vector forms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rle {

// Level bands and tolerances of one coder instance. The tolerances take part through their low
// 8 bits only; the band limits are compared as signed integers with the block level (0..255).
struct LevelBands {
    int32_t low;
    int32_t high;
    uint8_t dark;
    uint8_t middle;
    uint8_t bright;
};

// The block level: min(max(b0..b3), max(b4..b7)).
inline uint8_t blockLevel(const uint8_t* b) {
    auto max4 = [](const uint8_t* p) {
        uint8_t m = p[0];
        for (int k = 1; k < 4; ++k) m = p[k] > m ? p[k] : m;
        return m;
    };
    const uint8_t lo = max4(b);
    const uint8_t hi = max4(b + 4);
    return lo < hi ? lo : hi;
}

inline uint8_t toleranceFor(uint8_t level, const LevelBands& bands) {
    if (level <= bands.low) return bands.dark;
    if (level <= bands.high) return bands.middle;
    return bands.bright;
}

// Whether the block at b is smooth. Its ninth byte is the one that follows it in the input; the
// input's last block has none, so it counts as equal to the block's last byte (no read past end).
inline bool blockSmooth(const uint8_t* b, const uint8_t* end, const LevelBands& bands) {
    const uint8_t tol = toleranceFor(blockLevel(b), bands);
    const uint8_t next = (b + 8 < end) ? b[8] : b[7];
    for (int k = 0; k < 8; ++k) {
        const int a = b[k];
        const int c = (k == 7) ? next : b[k + 1];
        const int diff = a > c ? a - c : c - a;
        if (diff > tol) return false;
    }
    return true;
}

// Analyses `count` consecutive blocks starting at `blocks` (all inside [blocks, end)) and sets bit i
// of smoothMask (64 blocks per word, unused bits cleared) when block i is smooth.
using AnalyzeFn = void (*)(const uint8_t* blocks, size_t count, const uint8_t* end, const LevelBands& bands,
                           uint64_t* smoothMask);

// Scalar form; also finishes the blocks the vector forms leave over near the end of the input.
void analyzeScalar(const uint8_t* blocks, size_t count, const uint8_t* end, const LevelBands& bands,
                   uint64_t* smoothMask);
void analyzeScalarFrom(size_t first, const uint8_t* blocks, size_t count, const uint8_t* end,
                       const LevelBands& bands, uint64_t* smoothMask);

#if defined(__x86_64__)
void analyzeSse2(const uint8_t* blocks, size_t count, const uint8_t* end, const LevelBands& bands,
                 uint64_t* smoothMask);
void analyzeAvx2(const uint8_t* blocks, size_t count, const uint8_t* end, const LevelBands& bands,
                 uint64_t* smoothMask);
bool cpuHasAvx2();
#endif
#if defined(__aarch64__)
void analyzeNeon(const uint8_t* blocks, size_t count, const uint8_t* end, const LevelBands& bands,
                 uint64_t* smoothMask);
#endif

}  // namespace rle
