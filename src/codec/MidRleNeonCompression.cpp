// Mid-value RLE codec: run search, token writer, the two encoders and the two decoders.
#include "codec/MidRleNeonCompression.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Writes tokens and counts the input they stand for; refuses a token that would pass N.
struct TokenWriter {
    // out is the next output byte, consumed counts the input bytes the tokens so far stand for,
    // and total is N, which bounds consumed.
    unsigned char* out;
    int64_t consumed;
    int64_t total;

    // Run token: one 0xFF per full 255 of length, then length % 255, then the value; e.g. 264
    // gives FF 09 v and the decoder sums 255 + 9. Lengths are positive multiples of 8, so a run
    // token never starts with 0x00, the literal marker.
    bool run(int64_t length, uint8_t value) {
        if (consumed + length > total) return false;
        consumed += length;
        const int64_t fullCounts = length / 255;
        std::memset(out, 0xFF, static_cast<size_t>(fullCounts));
        out += fullCounts;
        *out++ = static_cast<unsigned char>(length % 255);
        *out++ = value;
        return true;
    }

    // Literal: 0x00 then the 8 bytes as they are, 9 output bytes per 8 input, the worst case of
    // the stream.
    bool literal(const unsigned char* block) {
        if (consumed + 8 > total) return false;
        consumed += 8;
        *out++ = 0x00;
        std::memcpy(out, block, 8);
        out += 8;
        return true;
    }

    // The last N % 8 bytes go out without a marker; the decoder takes their count from N.
    void tail(const unsigned char* bytes, int64_t count) {
        std::memcpy(out, bytes, static_cast<size_t>(count));
        out += count;
        consumed += count;
    }
};

// Decodes one stream into exactly n bytes. Checked: never reads past src + srcLen and never writes
// a token that would pass n; returns -1 then. Unchecked: trusts the stream (no bounds at all).
template <bool Checked>
int64_t decodeStream(const unsigned char* src, int64_t srcLen, unsigned char* dst, int64_t n) {
    const unsigned char* in = src;
    // Unchecked sets inEnd to src; every use of it is behind Checked, so it is never compared.
    const unsigned char* inEnd = src + (Checked ? srcLen : 0);
    unsigned char* out = dst;
    int64_t missing = n;
    // Runs and literals cover multiples of 8, so for a stream from these encoders missing stays
    // congruent to N mod 8 and the loop ends with exactly the tail left.
    while (missing >= 8) {
        if (Checked && in >= inEnd) return -1;
        const unsigned char marker = *in++;
        if (marker == 0x00) {
            if (Checked && inEnd - in < 8) return -1;
            std::memcpy(out, in, 8);
            in += 8;
            out += 8;
            missing -= 8;
            continue;
        }
        int64_t count = marker;
        // Long count: starts at 255 and adds each following byte, stopping after the first one
        // below 0xFF.
        if (marker == 0xFF) {
            unsigned char more = 0xFF;
            do {
                if (Checked && in >= inEnd) return -1;
                more = *in++;
                count += more;
            } while (more == 0xFF);
        }
        // The value byte must exist and the run may not pass n, which keeps the memset below
        // inside dst.
        if (Checked && (in >= inEnd || count > missing)) return -1;
        const unsigned char value = *in++;
        if (count <= 16 && missing >= 16) {
            // Short runs dominate; two 8-byte stores stay inside the image and later tokens
            // overwrite the excess.
            const uint64_t pattern = value * 0x0101010101010101ULL;
            std::memcpy(out, &pattern, 8);
            std::memcpy(out + 8, &pattern, 8);
        } else {
            std::memset(out, value, static_cast<size_t>(count));
        }
        out += count;
        missing -= count;
    }
    if (missing > 0) {
        if (Checked && inEnd - in < missing) return -1;
        std::memcpy(out, in, static_cast<size_t>(missing));
        out += missing;
    }
    // In the checked form a non-negative result is always n.
    return out - dst;
}

}  // namespace

MidRleNeonCompression::MidRleNeonCompression(int width, int height, int third)
    : mWidth(width), mHeight(height), mThird(third) {
#if defined(__x86_64__)
    // AVX2 is taken only when the CPU reports it; SSE2 is part of every x86-64 CPU.
    useKernel(rle::cpuHasAvx2() ? Kernel::Avx2 : Kernel::Sse2);
#elif defined(__aarch64__)
    useKernel(Kernel::Neon);
#else
    useKernel(Kernel::Scalar);
#endif
}

void MidRleNeonCompression::setThreshold(int low, int high) {
    mThresholdLow = low;
    mThresholdHigh = high;
}

void MidRleNeonCompression::setDiffThreshold(int dark, int middle, int bright) {
    mDiffDark = dark;
    mDiffMiddle = middle;
    mDiffBright = bright;
}

int MidRleNeonCompression::getVersion() {
    return std::printf("The version of MidRleNeon library is v%d.%d.%d\n", 0, 0, 3);
}

bool MidRleNeonCompression::kernelAvailable(Kernel kernel) {
    switch (kernel) {
        case Kernel::Scalar:
            return true;
#if defined(__x86_64__)
        case Kernel::Sse2:
            return true;
        case Kernel::Avx2:
            return rle::cpuHasAvx2();
#endif
#if defined(__aarch64__)
        case Kernel::Neon:
            return true;
#endif
        default:
            return false;
    }
}

bool MidRleNeonCompression::useKernel(Kernel kernel) {
    // An unavailable kernel leaves the current kernel and analysis function unchanged.
    if (!kernelAvailable(kernel)) return false;
    mKernel = kernel;
    switch (kernel) {
#if defined(__x86_64__)
        case Kernel::Sse2:
            mAnalyze = rle::analyzeSse2;
            break;
        case Kernel::Avx2:
            mAnalyze = rle::analyzeAvx2;
            break;
#endif
#if defined(__aarch64__)
        case Kernel::Neon:
            mAnalyze = rle::analyzeNeon;
            break;
#endif
        default:
            mAnalyze = nullptr;  // the plain run search
            break;
    }
    return true;
}

int32_t MidRleNeonCompression::pixelCount() const {
    // The product is taken in 64 bits; e.g. 70000 x 70000 exceeds INT32_MAX and yields 0. A
    // negative width gives a negative count; encode and both decoders treat either as an empty
    // image.
    const int64_t n = static_cast<int64_t>(mWidth) * mHeight;
    if (n > std::numeric_limits<int32_t>::max() || n < std::numeric_limits<int32_t>::min()) return 0;
    return static_cast<int32_t>(n);
}

rle::LevelBands MidRleNeonCompression::bands() const {
    // Tolerances keep only their low 8 bits, e.g. 300 becomes 44.
    return {mThresholdLow, mThresholdHigh, static_cast<uint8_t>(mDiffDark), static_cast<uint8_t>(mDiffMiddle),
            static_cast<uint8_t>(mDiffBright)};
}

// Leaves cursor on the first block that is not smooth (unchanged, returning 0, when that is the
// first one); mTailFlag changes only when fewer than 8 bytes remain.
int MidRleNeonCompression::_findMidValueNum(const unsigned char*& cursor, const unsigned char*& end) {
    const rle::LevelBands b = bands();
    int n = 0;
    if (end - cursor < 8) {
        mTailFlag = end - cursor > 0;
        return 0;
    }
    while (end - cursor >= 8) {
        if (!rle::blockSmooth(cursor, end, b)) return n;
        if (n == 0) mMidValue = rle::blockLevel(cursor);
        n += 8;
        cursor += 8;
        if (end - cursor < 8) {
            mTailFlag = end - cursor > 0;
            return n;
        }
    }
    return n;
}

bool MidRleNeonCompression::encodeScalar(const unsigned char* src, int32_t n, unsigned char*& out) {
    TokenWriter w{out, 0, n};
    const unsigned char* cursor = src;
    const unsigned char* end = src + n;
    // A run stops at a block that is not smooth or at the tail, so the next pass emits a literal
    // or the tail and two runs never follow each other.
    while (cursor < end) {
        const int run = _findMidValueNum(cursor, end);
        if (run > 0) {
            if (!w.run(run, static_cast<uint8_t>(mMidValue))) return false;
        } else if (end - cursor >= 8) {
            if (!w.literal(cursor)) return false;
            cursor += 8;
        } else {
            w.tail(cursor, end - cursor);
            break;
        }
    }
    // out moves only on success, so a tripped guard leaves written at 0 in encode.
    out = w.out;
    return true;
}

// Same stream as encodeScalar: a maximal sequence of smooth blocks is one run valued at its first
// block's level, every other block a literal. The analysis marks smooth blocks a chunk at a time.
bool MidRleNeonCompression::encodeAnalyzed(const unsigned char* src, int32_t n, unsigned char*& out) {
    constexpr size_t kChunk = 512;
    uint64_t mask[kChunk / 64];
    const rle::LevelBands b = bands();
    const unsigned char* end = src + n;
    const size_t blocks = static_cast<size_t>(n) / 8;
    TokenWriter w{out, 0, n};
    int64_t runLength = 0;
    uint8_t runValue = 0;
    for (size_t base = 0; base < blocks; base += kChunk) {
        const size_t count = std::min(kChunk, blocks - base);
        const unsigned char* chunk = src + 8 * base;
        // Passing the input's end, not the chunk's, lets a chunk's last block compare with the
        // next chunk's first byte, as the scalar search does.
        mAnalyze(chunk, count, end, b, mask);
        size_t i = 0;
        while (i < count) {
            // Shifting brings block i to bit 0; inWord clips both counts below to this word and
            // chunk. Example: bits 0..2 set and bit 3 clear at i = 0 give a run of 24 bytes, then
            // i = 3 counts the clear bits.
            const uint64_t word = mask[i / 64] >> (i % 64);
            const size_t inWord = std::min<size_t>(64 - i % 64, count - i);
            if (word & 1) {
                // ~word is 0 only when all 64 bits from i on are set, where ctz of 0 would be
                // undefined.
                const size_t len = std::min<size_t>(~word == 0 ? 64 : __builtin_ctzll(~word), inWord);
                // A run may continue across words and chunks; only its first block sets the value.
                if (runLength == 0) runValue = rle::blockLevel(chunk + 8 * i);
                runLength += static_cast<int64_t>(8 * len);
                i += len;
                continue;
            }
            const size_t len = std::min<size_t>(word == 0 ? 64 : __builtin_ctzll(word), inWord);
            if (runLength > 0) {
                if (!w.run(runLength, runValue)) return false;
                // mMidValue ends as the value of the last run written, as after the scalar search.
                mMidValue = runValue;
                runLength = 0;
            }
            for (size_t k = 0; k < len; ++k) {
                if (!w.literal(chunk + 8 * (i + k))) return false;
            }
            i += len;
        }
    }
    if (runLength > 0) {
        if (!w.run(runLength, runValue)) return false;
        mMidValue = runValue;
    }
    w.tail(src + 8 * blocks, n % 8);
    mTailFlag = (n % 8) != 0;
    out = w.out;
    return true;
}

bool MidRleNeonCompression::encode(const unsigned char* src, unsigned char* dst, int& written) {
    const int32_t n = pixelCount();
    // Reset so an empty image reports no tail left from an earlier call.
    mTailFlag = false;
    unsigned char* out = dst;
    written = 0;
    if (n <= 0) return true;
    const bool ok = mAnalyze ? encodeAnalyzed(src, n, out) : encodeScalar(src, n, out);
    written = static_cast<int>(out - dst);
    return ok;
}

int MidRleNeonCompression::compressBuffer(const unsigned char* src, int /*len*/, unsigned char* dst) {
    int written = 0;
    // The result of encode is dropped; a tripped guard yields 0 bytes.
    encode(src, dst, written);
    return written;
}

void MidRleNeonCompression::mcompressBuffer(const unsigned char* src, int /*len*/, unsigned char* dst, int& outLen,
                                            int& status) {
    int written = 0;
    if (!encode(src, dst, written)) {
        status = -1;
        return;
    }
    outLen = written;
    status = 0;
}

int MidRleNeonCompression::decompressBuffer(const unsigned char* src, int /*len*/, unsigned char* dst) {
    const int32_t n = pixelCount();
    if (n <= 0) return 0;
    return static_cast<int>(decodeStream<false>(src, 0, dst, n));
}

void MidRleNeonCompression::mdecompressBuffer(const unsigned char* src, int len, unsigned char* dst, int& outLen,
                                              int& status) {
    const int32_t n = pixelCount();
    if (n <= 0) {
        outLen = 0;
        status = 0;
        return;
    }
    // A negative len counts as an empty stream, which fails for any n > 0.
    const int64_t written = decodeStream<true>(src, std::max(len, 0), dst, n);
    if (written < 0) {
        status = -1;
        return;
    }
    outLen = static_cast<int>(written);
    status = 0;
}
