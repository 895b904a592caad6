// NEON block analysis of the mid-value RLE coder (aarch64): 8-lane byte vectors, one block per step.
#include "codec/RleBlockAnalysis.h"

#if defined(__aarch64__)

#include <arm_neon.h>

#include <cstring>

namespace rle {

void analyzeNeon(const uint8_t* blocks, size_t count, const uint8_t* end, const LevelBands& bands,
                 uint64_t* smoothMask) {
    std::memset(smoothMask, 0, ((count + 63) / 64) * sizeof(uint64_t));
    const uint8x8_t zero = vdup_n_u8(0);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = blocks + 8 * i;
        const uint8x8_t v = vld1_u8(p);
        // The input's last block has no following byte: its ninth byte repeats its eighth.
        const uint8x8_t next = (p + 8 < end) ? vld1_u8(p + 1) : vext_u8(v, vdup_n_u8(p[7]), 1);
        uint8x8_t m = vpmax_u8(v, zero);
        m = vpmax_u8(m, zero);
        m = vpmin_u8(m, zero);
        const uint8_t tol = toleranceFor(vget_lane_u8(m, 0), bands);
        const uint8x8_t ok = vcge_u8(vdup_n_u8(tol), vabd_u8(v, next));
        if (vminv_u8(ok) == 0xFF) {
            smoothMask[i / 64] |= uint64_t{1} << (i % 64);
        }
    }
}

}  // namespace rle

#endif  // __aarch64__
