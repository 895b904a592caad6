// SSE2 and AVX2 block analysis of the mid-value RLE coder (x86-64); same results as the scalar form.
#include "codec/RleBlockAnalysis.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

namespace rle {
namespace {

// Threshold t as a byte plus a keep mask: "level <= t" is never true for t < 0, always for t >= 255.
struct ByteBound {
    uint8_t value;
    bool never;
};

ByteBound byteBound(int32_t t) {
    if (t < 0) return {0, true};
    return {static_cast<uint8_t>(t > 255 ? 255 : t), false};
}

// ---- SSE2: 16 blocks (eight 16-byte vectors) per step ----

inline __m128i absDiff(__m128i a, __m128i b) {
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// Level of the two blocks of v in bytes 0 and 8 of the result, other bytes cleared.
inline __m128i levels2(__m128i v, __m128i lowBytes) {
    __m128i m = _mm_max_epu8(v, _mm_srli_epi16(v, 8));
    m = _mm_max_epu8(m, _mm_srli_epi32(m, 16));
    m = _mm_min_epu8(m, _mm_srli_epi64(m, 32));
    return _mm_and_si128(m, lowBytes);
}

// Largest neighbour difference of the two blocks of v (next = v shifted by one byte).
inline __m128i maxDiff2(__m128i v, __m128i next, __m128i lowBytes) {
    __m128i d = absDiff(v, next);
    d = _mm_max_epu8(d, _mm_srli_epi16(d, 8));
    d = _mm_max_epu8(d, _mm_srli_epi32(d, 16));
    d = _mm_max_epu8(d, _mm_srli_epi64(d, 32));
    return _mm_and_si128(d, lowBytes);
}

// Packs bytes 0 and 8 of eight vectors into one vector, in block order.
inline __m128i pack8(const __m128i* v) {
    const __m128i ab = _mm_packs_epi32(v[0], v[1]);
    const __m128i cd = _mm_packs_epi32(v[2], v[3]);
    const __m128i ef = _mm_packs_epi32(v[4], v[5]);
    const __m128i gh = _mm_packs_epi32(v[6], v[7]);
    return _mm_packus_epi16(_mm_packs_epi32(ab, cd), _mm_packs_epi32(ef, gh));
}

inline __m128i select128(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

inline __m128i atMost128(__m128i level, __m128i bound, __m128i keep) {
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(level, bound), level), keep);
}

}  // namespace

void analyzeSse2(const uint8_t* blocks, size_t count, const uint8_t* end, const LevelBands& bands,
                 uint64_t* smoothMask) {
    std::memset(smoothMask, 0, ((count + 63) / 64) * sizeof(uint64_t));
    const ByteBound low = byteBound(bands.low);
    const ByteBound high = byteBound(bands.high);
    const __m128i lowBytes = _mm_set_epi64x(0xFF, 0xFF);
    const __m128i lowBound = _mm_set1_epi8(static_cast<char>(low.value));
    const __m128i highBound = _mm_set1_epi8(static_cast<char>(high.value));
    const __m128i lowKeep = _mm_set1_epi8(low.never ? 0 : -1);
    const __m128i highKeep = _mm_set1_epi8(high.never ? 0 : -1);
    const __m128i dark = _mm_set1_epi8(static_cast<char>(bands.dark));
    const __m128i middle = _mm_set1_epi8(static_cast<char>(bands.middle));
    const __m128i bright = _mm_set1_epi8(static_cast<char>(bands.bright));

    size_t i = 0;
    // The shifted loads read the byte after the 16 blocks, which must lie inside the input.
    for (; i + 16 <= count && blocks + 8 * (i + 16) < end; i += 16) {
        const uint8_t* p = blocks + 8 * i;
        __m128i lv[8];
        __m128i dv[8];
        for (int j = 0; j < 8; ++j) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
            const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j + 1));
            lv[j] = levels2(v, lowBytes);
            dv[j] = maxDiff2(v, n, lowBytes);
        }
        const __m128i level = pack8(lv);
        const __m128i diff = pack8(dv);
        const __m128i tol = select128(atMost128(level, lowBound, lowKeep), dark,
                                      select128(atMost128(level, highBound, highKeep), middle, bright));
        const __m128i smooth = _mm_cmpeq_epi8(_mm_max_epu8(diff, tol), tol);
        const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(smooth));
        smoothMask[i / 64] |= uint64_t{bits} << (i % 64);
    }
    analyzeScalarFrom(i, blocks, count, end, bands, smoothMask);
}

// ---- AVX2: 32 blocks (eight 32-byte vectors) per step, used when the CPU has it ----

namespace {

#define ZV_AVX2 __attribute__((target("avx2")))

ZV_AVX2 inline __m256i levels4(__m256i v, __m256i lowBytes) {
    __m256i m = _mm256_max_epu8(v, _mm256_srli_epi16(v, 8));
    m = _mm256_max_epu8(m, _mm256_srli_epi32(m, 16));
    m = _mm256_min_epu8(m, _mm256_srli_epi64(m, 32));
    return _mm256_and_si256(m, lowBytes);
}

ZV_AVX2 inline __m256i maxDiff4(__m256i v, __m256i next, __m256i lowBytes) {
    __m256i d = _mm256_or_si256(_mm256_subs_epu8(v, next), _mm256_subs_epu8(next, v));
    d = _mm256_max_epu8(d, _mm256_srli_epi16(d, 8));
    d = _mm256_max_epu8(d, _mm256_srli_epi32(d, 16));
    d = _mm256_max_epu8(d, _mm256_srli_epi64(d, 32));
    return _mm256_and_si256(d, lowBytes);
}

// Packs the 32 block results of eight vectors; the packs work per 128-bit lane, so the result
// holds blocks (4k, 4k+1) in the low lane and (4k+2, 4k+3) in the high lane, k = vector index.
ZV_AVX2 inline __m256i pack8x4(const __m256i* v) {
    const __m256i ab = _mm256_packs_epi32(v[0], v[1]);
    const __m256i cd = _mm256_packs_epi32(v[2], v[3]);
    const __m256i ef = _mm256_packs_epi32(v[4], v[5]);
    const __m256i gh = _mm256_packs_epi32(v[6], v[7]);
    return _mm256_packus_epi16(_mm256_packs_epi32(ab, cd), _mm256_packs_epi32(ef, gh));
}

// Puts the lane-split results of pack8x4 back into block order.
ZV_AVX2 inline __m256i blockOrder(__m256i x) {
    const __m256i q = _mm256_permute4x64_epi64(x, 0xD8);
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    return _mm256_shuffle_epi8(q, order);
}

ZV_AVX2 inline __m256i select256(__m256i mask, __m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
}

ZV_AVX2 inline __m256i atMost256(__m256i level, __m256i bound, __m256i keep) {
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(level, bound), level), keep);
}

}  // namespace

ZV_AVX2 void analyzeAvx2(const uint8_t* blocks, size_t count, const uint8_t* end, const LevelBands& bands,
                         uint64_t* smoothMask) {
    std::memset(smoothMask, 0, ((count + 63) / 64) * sizeof(uint64_t));
    const ByteBound low = byteBound(bands.low);
    const ByteBound high = byteBound(bands.high);
    const __m256i lowBytes = _mm256_set1_epi64x(0xFF);
    const __m256i lowBound = _mm256_set1_epi8(static_cast<char>(low.value));
    const __m256i highBound = _mm256_set1_epi8(static_cast<char>(high.value));
    const __m256i lowKeep = _mm256_set1_epi8(low.never ? 0 : -1);
    const __m256i highKeep = _mm256_set1_epi8(high.never ? 0 : -1);
    const __m256i dark = _mm256_set1_epi8(static_cast<char>(bands.dark));
    const __m256i middle = _mm256_set1_epi8(static_cast<char>(bands.middle));
    const __m256i bright = _mm256_set1_epi8(static_cast<char>(bands.bright));

    size_t i = 0;
    for (; i + 32 <= count && blocks + 8 * (i + 32) < end; i += 32) {
        const uint8_t* p = blocks + 8 * i;
        __m256i lv[8];
        __m256i dv[8];
        for (int j = 0; j < 8; ++j) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * j));
            const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * j + 1));
            lv[j] = levels4(v, lowBytes);
            dv[j] = maxDiff4(v, n, lowBytes);
        }
        const __m256i level = pack8x4(lv);
        const __m256i diff = pack8x4(dv);
        const __m256i tol = select256(atMost256(level, lowBound, lowKeep), dark,
                                      select256(atMost256(level, highBound, highKeep), middle, bright));
        const __m256i smooth = blockOrder(_mm256_cmpeq_epi8(_mm256_max_epu8(diff, tol), tol));
        const auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(smooth));
        smoothMask[i / 64] |= uint64_t{bits} << (i % 64);
    }
    analyzeScalarFrom(i, blocks, count, end, bands, smoothMask);
}

#undef ZV_AVX2

bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace rle

#endif  // __x86_64__
