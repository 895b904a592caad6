// Lossless depth coder: zero runs, neighbour prediction and adaptive Rice codes of the residuals.
#include "codec/DepthLosslessCodec.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/CanonicalHuffman.h"

namespace {

constexpr uint8_t kMagic[3] = {'L', 'D', 'C'};
// Rice state: 16 times the running mean of the mapped residuals, seeded with a mean of 2.
constexpr uint32_t kStateSeed = 32;
// A residual counts at most this much in the running mean, so one depth edge does not make the
// following pixels pay for a long code.
constexpr uint32_t kStateCap = 1023;
constexpr int kContexts = 72;
// Longest run-length code: counts up to 2^24 - 1 pixels (the largest frame is 2^24 pixels).
constexpr int kMaxCountBits = 24;

// Frames are little-endian, as the hosts (x86-64, aarch64) are: pixels load and store directly.
static_assert(std::endian::native == std::endian::little);
inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

// Bits go out least significant first: bit i of the stream is bit i % 8 of byte i / 8.
class BitWriter {
public:
    BitWriter(uint8_t* out, uint8_t* end) : mOut(out), mEnd(end) {}

    // len <= 32 and value < 2^len.
    void put(uint32_t value, int len) {
        mAcc |= static_cast<uint64_t>(value) << mCount;
        mCount += len;
        if (mCount >= 32) {
            if (mEnd - mOut < 4) {
                mOverflow = true;
                mCount -= 32;
                mAcc >>= 32;
                return;
            }
            const auto word = static_cast<uint32_t>(mAcc);
            mOut[0] = static_cast<uint8_t>(word);
            mOut[1] = static_cast<uint8_t>(word >> 8);
            mOut[2] = static_cast<uint8_t>(word >> 16);
            mOut[3] = static_cast<uint8_t>(word >> 24);
            mOut += 4;
            mAcc >>= 32;
            mCount -= 32;
        }
    }
    // Writes the last partial bytes (unused high bits zero); returns the end, or null on overflow.
    uint8_t* finish() {
        while (mCount > 0) {
            if (mOut == mEnd) return nullptr;
            *mOut++ = static_cast<uint8_t>(mAcc);
            mAcc >>= 8;
            mCount -= 8;
        }
        return mOverflow ? nullptr : mOut;
    }

private:
    uint8_t* mOut;
    uint8_t* mEnd;
    uint64_t mAcc = 0;
    int mCount = 0;
    bool mOverflow = false;
};

// Reads past the end as zero bits and remembers that it did, so a damaged stream decodes to
// something bounded and is then refused.
class BitReader {
public:
    BitReader(const uint8_t* in, size_t size) : mIn(in), mEnd(in + size), mSize(size) {}

    uint32_t get(int len) {
        if (mCount < len) refill();
        const uint32_t v = static_cast<uint32_t>(mAcc) & ((len == 32) ? ~0u : ((1u << len) - 1));
        mAcc >>= len;
        mCount -= len;
        return v;
    }
    // After ensure(n), up to n bits may be taken with peek, skip and take without further checks.
    void ensure(int n) {
        if (mCount < n) refill();
    }
    uint32_t peek(int len) const { return static_cast<uint32_t>(mAcc) & ((1u << len) - 1); }
    uint32_t take(int len) {
        const uint32_t v = peek(len);
        skip(len);
        return v;
    }
    void skip(int len) {
        mAcc >>= len;
        mCount -= len;
    }
    // Zero bits before the next one bit, at most limit (then the limit zeros are consumed and the
    // one is not); otherwise the one bit is consumed too.
    int zeros(int limit) {
        if (mCount < limit + 1) refill();
        const uint64_t stop = uint64_t{1} << limit;
        const int q = std::countr_zero(mAcc | stop);
        const int used = q == limit ? limit : q + 1;
        mAcc >>= used;
        mCount -= used;
        return q;
    }
    // Whether every bit read lay inside the stream, and what is left is the zero padding of its last byte.
    bool endedCleanly() const {
        if (overran()) return false;
        const uint64_t left = mSize * 8 - consumed();
        return left < 8 && (mAcc & ((uint64_t{1} << left) - 1)) == 0;
    }
    bool overran() const { return consumed() > mSize * 8; }

private:
    void refill() {
        if (mEnd - mIn >= 8) {
            uint64_t word = 0;
            for (int b = 0; b < 8; ++b) word |= static_cast<uint64_t>(mIn[b]) << (8 * b);
            mAcc |= word << mCount;
            const int take = (63 - mCount) >> 3;
            mIn += take;
            mCount += take * 8;
            mLoaded += static_cast<uint64_t>(take) * 8;
            return;
        }
        while (mCount <= 56) {
            uint64_t byte = 0;
            if (mIn < mEnd) byte = *mIn++;
            // Bits that an earlier wide load put above the count are the same bytes; clear them
            // first so that padding past the end reads as zero.
            mAcc &= (uint64_t{1} << mCount) - 1;
            mAcc |= byte << mCount;
            mCount += 8;
            mLoaded += 8;
        }
    }

    const uint8_t* mIn;
    const uint8_t* mEnd;
    uint64_t mAcc = 0;
    uint64_t mSize;
    uint64_t mLoaded = 0;  // bits moved into the accumulator, padding included
    int mCount = 0;

    uint64_t consumed() const { return mLoaded - static_cast<uint64_t>(mCount); }
};

// Exp-Golomb code of order 0: n zeros, a one, then the n low bits of c + 1.
void putCount(BitWriter& w, uint32_t c) {
    const uint32_t m = c + 1;
    const int n = std::bit_width(m) - 1;
    w.put(1u << n, n + 1);
    if (n > 0) w.put(m - (1u << n), n);
}

bool getCount(BitReader& r, uint32_t& c) {
    const int n = r.zeros(kMaxCountBits + 1);
    if (n > kMaxCountBits) return false;
    c = ((1u << n) | (n > 0 ? r.get(n) : 0u)) - 1;
    return true;
}

inline uint32_t zigzag(int16_t r) {
    return static_cast<uint32_t>((static_cast<int32_t>(r) << 1) ^ (static_cast<int32_t>(r) >> 15)) & 0xFFFFu;
}
inline int16_t unzigzag(uint32_t e) {
    return static_cast<int16_t>(static_cast<int32_t>(e >> 1) ^ -static_cast<int32_t>(e & 1));
}

// The running mean never passes 16383: while it is at most that, adding at most kStateCap and
// taking away a sixteenth of it keeps it there. So state >> 5 indexes a 512-entry table.
constexpr uint32_t kStateMax = 16383;

struct LevelTable {
    uint8_t of[(kStateMax >> 5) + 1];
    constexpr LevelTable() : of() {
        for (uint32_t i = 0; i <= (kStateMax >> 5); ++i) of[i] = static_cast<uint8_t>(std::bit_width(i));
    }
};
constexpr LevelTable kLevels;

// The Rice parameter, bit_width(state >> 5); at most 9.
inline int riceK(uint32_t state) { return kLevels.of[state >> 5]; }
inline void adaptMean(uint32_t& state, uint32_t e) { state += (e < kStateCap ? e : kStateCap) - (state >> 4); }

// Four contexts per octave of the predicted depth: sensor noise grows with distance.
inline int depthContext(uint32_t pred) {
    if (pred < 4) return static_cast<int>(pred);
    const int msb = std::bit_width(pred) - 1;
    return msb * 4 + static_cast<int>((pred >> (msb - 2)) & 3) - 4;
}

using Model = DepthLosslessCodec::Model;

// The prediction of a valid pixel from its decoded neighbours. With left and upper pixels valid:
// (3 left + 3 up + upper-left + upper-right + 4) / 8 when both upper diagonals are valid too (the
// upper-right of a row's last pixel counts as invalid), else (left + up + 1) / 2. With only one of
// left and up valid: that one. With neither: the last valid pixel before it in raster order.
// Averaging more neighbours beats slope-correcting predictors here: sensor noise is larger than
// the depth change from one pixel to the next.
// left is the left pixel's value, 0 when it is invalid or outside the image.
template <Model M>
inline uint32_t predict(const uint8_t* px, uint32_t left, uint32_t x, uint32_t width, bool hasUp, uint32_t last) {
    if constexpr (M == Model::Left) {
        return left != 0 ? left : last;
    } else {
        const size_t rowBytes = static_cast<size_t>(width) * 2;
        const uint32_t up = hasUp ? load16(px - rowBytes) : 0;
        if (left != 0 && up != 0) {
            if constexpr (M != Model::MeanOfTwo) {
                const uint32_t upLeft = load16(px - rowBytes - 2);
                const uint32_t upRight = x + 1 < width ? load16(px - rowBytes + 2) : 0;
                if (upLeft != 0 && upRight != 0) return (3 * left + 3 * up + upLeft + upRight + 4) >> 3;
            }
            return (left + up + 1) >> 1;
        }
        if ((left | up) != 0) return left | up;  // only one of them is non-zero
        return last;
    }
}

template <Model M>
inline int contextOf(uint32_t pred) {
    if constexpr (M == Model::DepthContexts) {
        return depthContext(pred);
    } else {
        return 0;
    }
}

struct Cursor {
    size_t index = 0;
    uint32_t x = 0;
    uint32_t last = 0;
};

template <Model M>
void encodeRun(BitWriter& w, const uint8_t* frame, uint32_t width, Cursor& at, uint32_t count, uint32_t* state) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* px = frame + at.index * 2;
        // Inside a run the left pixel is the last one coded, except at a row start.
        const uint32_t left = i > 0 && at.x > 0 ? at.last : 0;
        const uint32_t pred = predict<M>(px, left, at.x, width, at.index >= width, at.last);
        const uint32_t value = load16(px);
        const uint32_t e = zigzag(static_cast<int16_t>(value - pred));
        uint32_t& s = state[contextOf<M>(pred)];
        const int k = riceK(s);
        const uint32_t q = e >> k;
        if (q < static_cast<uint32_t>(DepthLosslessCodec::kEscapeZeros)) {
            w.put(1u << q, static_cast<int>(q) + 1);
            if (k > 0) w.put(e & ((1u << k) - 1), k);
        } else {
            w.put(0, DepthLosslessCodec::kEscapeZeros);
            w.put(e, 16);
        }
        adaptMean(s, e);
        at.last = value;
        ++at.index;
        if (++at.x == width) at.x = 0;
    }
}

template <Model M>
bool decodeRun(BitReader& r, uint8_t* frame, uint32_t width, Cursor& at, uint32_t count, uint32_t* state) {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* px = frame + at.index * 2;
        // Inside a run the left pixel is the last one coded, except at a row start.
        const uint32_t left = i > 0 && at.x > 0 ? at.last : 0;
        const uint32_t pred = predict<M>(px, left, at.x, width, at.index >= width, at.last);
        uint32_t& s = state[contextOf<M>(pred)];
        const int k = riceK(s);
        const int q = r.zeros(DepthLosslessCodec::kEscapeZeros);
        uint32_t e = 0;
        if (q < DepthLosslessCodec::kEscapeZeros) {
            e = (static_cast<uint32_t>(q) << k) | (k > 0 ? r.get(k) : 0u);
            if (e > 0xFFFFu) return false;
        } else {
            e = r.get(16);
        }
        const auto value = static_cast<uint16_t>(pred + static_cast<uint32_t>(unzigzag(e)));
        store16(px, value);
        adaptMean(s, e);
        at.last = value;
        ++at.index;
        if (++at.x == width) at.x = 0;
    }
    return !r.overran();
}

void skip(Cursor& at, uint32_t count, uint32_t width) {
    at.index += count;
    at.x = static_cast<uint32_t>((at.x + static_cast<uint64_t>(count)) % width);
}

// Writes the frame as alternating runs of zero pixels and of valid ones; encodeValid(at, end)
// codes the valid pixels from at up to end. Every model shares this layout.
template <typename EncodeValid>
void encodeRuns(BitWriter& w, const uint8_t* frame, uint32_t width, size_t pixels, EncodeValid&& encodeValid) {
    Cursor at;
    while (at.index < pixels) {
        size_t end = at.index;
        while (end < pixels && load16(frame + end * 2) == 0) ++end;
        putCount(w, static_cast<uint32_t>(end - at.index));
        skip(at, static_cast<uint32_t>(end - at.index), width);
        if (at.index == pixels) break;
        while (end < pixels && load16(frame + end * 2) != 0) ++end;
        putCount(w, static_cast<uint32_t>(end - at.index) - 1);
        encodeValid(at, end);
    }
}

template <Model M>
bool encodeFrame(BitWriter& w, const uint8_t* frame, uint32_t width, size_t pixels) {
    uint32_t state[kContexts];
    for (uint32_t& s : state) s = kStateSeed;
    encodeRuns(w, frame, width, pixels, [&](Cursor& at, size_t end) {
        encodeRun<M>(w, frame, width, at, static_cast<uint32_t>(end - at.index), state);
    });
    return true;
}

// The frame as alternating runs of zero pixels and of valid ones; decodeValid(at, n) decodes n
// valid pixels from at on. Every model shares this layout.
template <typename DecodeValid>
bool decodeRuns(BitReader& r, uint8_t* frame, uint32_t width, size_t pixels, DecodeValid&& decodeValid) {
    Cursor at;
    while (at.index < pixels) {
        uint32_t zeros = 0;
        if (!getCount(r, zeros) || zeros > pixels - at.index) return false;
        std::memset(frame + at.index * 2, 0, static_cast<size_t>(zeros) * 2);
        skip(at, zeros, width);
        if (at.index == pixels) break;
        uint32_t count = 0;
        if (!getCount(r, count) || count >= pixels - at.index) return false;
        if (!decodeValid(at, count + 1)) return false;
    }
    return r.endedCleanly();
}

template <Model M>
bool decodeFrame(BitReader& r, uint8_t* frame, uint32_t width, size_t pixels) {
    uint32_t state[kContexts];
    for (uint32_t& s : state) s = kStateSeed;
    return decodeRuns(r, frame, width, pixels, [&](Cursor& at, uint32_t n) {
        return decodeRun<M>(r, frame, width, at, n, state);
    });
}

// ---- the stream's coder: the same prediction and noise estimate, Huffman codes per noise level ----

// Context = the Rice parameter the running mean gives, 0..9.
constexpr int kNoiseLevels = 10;
static_assert(std::bit_width(kStateMax >> 5) < kNoiseLevels);
constexpr int kSymbols = 48;
constexpr int kEscape = kSymbols - 1;    // followed by the mapped residual in 16 bits
constexpr int kLengthBits = 4;

// Low bits of the mapped residual that go out uncoded at a noise level: they are close to uniform.
constexpr uint8_t kRawBits[kNoiseLevels] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7};  // level - 2, at least 0
inline int rawBits(int level) { return kRawBits[level]; }

struct Symbol {
    uint32_t symbol;
    uint32_t extra;
    int extraBits;
};

inline Symbol symbolOf(uint32_t e, int level) {
    const int shift = rawBits(level);
    const uint32_t high = e >> shift;
    if (high < static_cast<uint32_t>(kEscape)) return {high, e & ((1u << shift) - 1), shift};
    return {static_cast<uint32_t>(kEscape), e, 16};
}

// Where each state's level table starts: the decoder's next lookup waits on this, so it is one load.
struct TableOffsets {
    uint16_t of[(kStateMax >> 5) + 1];
    constexpr TableOffsets() : of() {
        for (uint32_t i = 0; i <= (kStateMax >> 5); ++i) {
            of[i] = static_cast<uint16_t>(std::bit_width(i) * CanonicalHuffman::kTableSize);
        }
    }
};
constexpr TableOffsets kTableOffsets;

// The noise level of a pixel comes from the running mean as it stood before the previous pixel's
// residual went in: a decoder then knows the next pixel's table while it still decodes this one.
class NoiseState {
public:
    int level() const { return riceK(mLagged); }
    uint32_t tableOffset() const { return kTableOffsets.of[mLagged >> 5]; }
    void adapt(uint32_t e) {
        mLagged = mState;
        adaptMean(mState, e);
    }

private:
    uint32_t mState = kStateSeed;
    uint32_t mLagged = kStateSeed;
};

// Symbol counts go round four copies: neighbouring pixels mostly hit the same count, and one copy
// would make every pixel wait for the previous pixel's increment.
constexpr int kCountCopies = 4;
// Only every fourth row is counted: the codes need the shape of the statistics, not every pixel.
constexpr uint32_t kCountedRowMask = 3;

// Mapped residuals below this are written straight from a table of ready bit patterns.
constexpr uint32_t kDirect = 256;

struct Codebook {
    uint8_t lengths[kNoiseLevels][kSymbols];
    // The code in the low 16 bits, its length above.
    uint32_t codes[kNoiseLevels][kSymbols];
    // For e < kDirect: the code and raw bits as written (low 24 bits) and their total length
    // (high 8 bits); 0 where the escape applies.
    uint32_t direct[kNoiseLevels][kDirect];
};

// Every symbol of every level gets a code (count + 1): this frame may hold what the last did not.
void buildCodebook(const uint32_t (&counts)[kNoiseLevels][kSymbols], Codebook& book) {
    for (int level = 0; level < kNoiseLevels; ++level) {
        uint32_t freq[kSymbols];
        for (int s = 0; s < kSymbols; ++s) freq[s] = counts[level][s] + 1;
        CanonicalHuffman::lengthsFor(freq, kSymbols, book.lengths[level]);
        uint16_t codes[kSymbols];
        CanonicalHuffman::codesFor(book.lengths[level], kSymbols, codes);
        for (int s = 0; s < kSymbols; ++s) {
            book.codes[level][s] = codes[s] | (static_cast<uint32_t>(book.lengths[level][s]) << 16);
        }
        for (uint32_t e = 0; e < kDirect; ++e) {
            const Symbol sym = symbolOf(e, level);
            const uint32_t len = book.lengths[level][sym.symbol];
            book.direct[level][e] = sym.symbol == static_cast<uint32_t>(kEscape)
                                        ? 0
                                        : (codes[sym.symbol] | (sym.extra << len)) |
                                              ((len + static_cast<uint32_t>(sym.extraBits)) << 24);
        }
    }
}

void writeCodebook(BitWriter& w, const Codebook& book) {
    w.put((1u << kNoiseLevels) - 1, kNoiseLevels);
    for (const auto& lengths : book.lengths) {
        for (uint8_t len : lengths) w.put(len, kLengthBits);
    }
}

struct SymbolCounts {
    uint32_t copy[kCountCopies][kNoiseLevels][kSymbols] = {};
};

// Codes the valid pixels up to index end; counts the symbols of every fourth row for the next frame.
void encodeHuffmanRun(BitWriter& w, const Codebook& book, const uint8_t* frame, uint32_t width, Cursor& at,
                      size_t end, NoiseState& noise, SymbolCounts& next) {
    bool counted = ((at.index / width) & kCountedRowMask) == 0;
    for (uint32_t i = 0; at.index < end; ++i) {
        const uint8_t* px = frame + at.index * 2;
        // Inside a run the left pixel is the last one coded, except at a row start.
        const uint32_t left = i > 0 && at.x > 0 ? at.last : 0;
        const uint32_t pred = predict<Model::Stream>(px, left, at.x, width, at.index >= width, at.last);
        const uint32_t value = load16(px);
        const uint32_t e = zigzag(static_cast<int16_t>(value - pred));
        const int level = noise.level();
        const uint32_t direct = e < kDirect ? book.direct[level][e] : 0;
        if (direct != 0) {
            w.put(direct & 0xFFFFFF, static_cast<int>(direct >> 24));
        } else {
            // One write: the code (at most 10 bits) and the raw bits behind it (at most 16).
            const Symbol s = symbolOf(e, level);
            const uint32_t code = book.codes[level][s.symbol];
            const int len = static_cast<int>(code >> 16);
            w.put((code & 0xFFFF) | (s.extra << len), len + s.extraBits);
        }
        if (counted) ++next.copy[at.index % kCountCopies][level][symbolOf(e, level).symbol];
        noise.adapt(e);
        at.last = value;
        ++at.index;
        if (++at.x == width) {
            at.x = 0;
            counted = ((at.index / width) & kCountedRowMask) == 0;
        }
    }
}

// One pass: the codes come from the previous frame's statistics (consecutive depth frames are
// alike), and this frame's are counted for the next.
void encodeHuffmanFrame(BitWriter& w, const uint8_t* frame, uint32_t width, size_t pixels,
                        uint32_t (&counts)[kNoiseLevels][kSymbols]) {
    auto book = std::make_unique<Codebook>();
    buildCodebook(counts, *book);
    writeCodebook(w, *book);
    auto next = std::make_unique<SymbolCounts>();
    NoiseState noise;
    encodeRuns(w, frame, width, pixels,
               [&](Cursor& at, size_t end) { encodeHuffmanRun(w, *book, frame, width, at, end, noise, *next); });
    for (int level = 0; level < kNoiseLevels; ++level) {
        for (int s = 0; s < kSymbols; ++s) {
            counts[level][s] = 0;
            for (int c = 0; c < kCountCopies; ++c) counts[level][s] += next->copy[c][level][s];
        }
    }
}

// One table per level, side by side; a level the payload did not describe has no codes, so a
// pixel at that level fails like any other code that is not there.
struct HuffmanTables {
    uint16_t table[kNoiseLevels * CanonicalHuffman::kTableSize];
};

bool readTables(BitReader& r, HuffmanTables& t) {
    std::memset(t.table, 0, sizeof t.table);
    const uint32_t used = r.get(kNoiseLevels);
    for (int level = 0; level < kNoiseLevels; ++level) {
        if ((used & (1u << level)) == 0) continue;
        uint8_t lengths[kSymbols];
        for (uint8_t& len : lengths) len = static_cast<uint8_t>(r.get(kLengthBits));
        if (!CanonicalHuffman::decodeTable(lengths, kSymbols, t.table + level * CanonicalHuffman::kTableSize)) {
            return false;
        }
    }
    return !r.overran();
}

bool decodeHuffmanRun(BitReader& r, const HuffmanTables& t, uint8_t* frame, uint32_t width, Cursor& at,
                      uint32_t count, NoiseState& noise) {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* px = frame + at.index * 2;
        // Inside a run the left pixel is the last one coded, except at a row start.
        const uint32_t left = i > 0 && at.x > 0 ? at.last : 0;
        const uint32_t pred = predict<Model::Stream>(px, left, at.x, width, at.index >= width, at.last);
        const int level = noise.level();
        r.ensure(CanonicalHuffman::kMaxLength + 16);
        const uint16_t entry = t.table[noise.tableOffset() + r.peek(CanonicalHuffman::kMaxLength)];
        if (entry == 0) return false;
        r.skip(entry & 0xF);
        const uint32_t symbol = entry >> 4;
        uint32_t e = 0;
        if (symbol == static_cast<uint32_t>(kEscape)) {
            e = r.take(16);
        } else {
            const int shift = rawBits(level);
            e = (symbol << shift) | r.take(shift);  // shift < 8, so e stays below 2^16
        }
        const auto value = static_cast<uint16_t>(pred + static_cast<uint32_t>(unzigzag(e)));
        store16(px, value);
        noise.adapt(e);
        at.last = value;
        ++at.index;
        if (++at.x == width) at.x = 0;
    }
    return !r.overran();
}

bool decodeHuffmanFrame(BitReader& r, HuffmanTables& t, uint8_t* frame, uint32_t width, size_t pixels) {
    if (!readTables(r, t)) return false;
    NoiseState noise;
    return decodeRuns(r, frame, width, pixels, [&](Cursor& at, uint32_t n) {
        return decodeHuffmanRun(r, t, frame, width, at, n, noise);
    });
}

}  // namespace

// Symbol counts of the last frame coded; before the first, a geometric guess (each symbol half as
// likely as the one before).
struct DepthLosslessCodec::Statistics {
    uint32_t counts[kNoiseLevels][kSymbols];

    Statistics() {
        for (auto& level : counts) {
            for (int s = 0; s < kSymbols; ++s) level[s] = 65536u >> (s < 16 ? s : 16);
        }
    }
};

DepthLosslessCodec::DepthLosslessCodec(uint32_t width, uint32_t height, Model model)
    : mWidth(width),
      mHeight(height),
      mPixels(static_cast<size_t>(width) * height),
      mModel(model),
      mStatistics(std::make_unique<Statistics>()) {}

DepthLosslessCodec::~DepthLosslessCodec() = default;

DepthLosslessCodec::Mode DepthLosslessCodec::codedMode() const {
    return mModel == Model::Stream ? Mode::Huffman : Mode::Rice;
}

size_t DepthLosslessCodec::maxEncodedSize() const { return kPreamble + mPixels * 2; }

size_t DepthLosslessCodec::encode(const uint8_t* src, uint8_t* dst, size_t capacity) {
    if (capacity < maxEncodedSize()) return 0;
    std::memcpy(dst, kMagic, sizeof kMagic);
    dst[3] = static_cast<uint8_t>(codedMode());
    // The coded stream may stop anywhere up to the raw size; past it the raw frame is smaller.
    const size_t coded = mPixels == 0 ? 0 : encodeBits(src, dst + kPreamble, mPixels * 2);
    if (coded != 0 || mPixels == 0) return kPreamble + coded;
    dst[3] = static_cast<uint8_t>(Mode::Raw);
    std::memcpy(dst + kPreamble, src, mPixels * 2);
    return kPreamble + mPixels * 2;
}

size_t DepthLosslessCodec::encodeBits(const uint8_t* src, uint8_t* dst, size_t capacity) {
    BitWriter w(dst, dst + capacity);
    switch (mModel) {
        case Model::Stream: encodeHuffmanFrame(w, src, mWidth, mPixels, mStatistics->counts); break;
        case Model::Rice: encodeFrame<Model::Rice>(w, src, mWidth, mPixels); break;
        case Model::MeanOfTwo: encodeFrame<Model::MeanOfTwo>(w, src, mWidth, mPixels); break;
        case Model::Left: encodeFrame<Model::Left>(w, src, mWidth, mPixels); break;
        case Model::DepthContexts: encodeFrame<Model::DepthContexts>(w, src, mWidth, mPixels); break;
    }
    uint8_t* end = w.finish();
    return end == nullptr ? 0 : static_cast<size_t>(end - dst);
}

bool DepthLosslessCodec::decode(const uint8_t* src, size_t size, uint8_t* dst) const {
    if (src == nullptr || size < kPreamble || std::memcmp(src, kMagic, sizeof kMagic) != 0) return false;
    if (src[3] == static_cast<uint8_t>(Mode::Raw)) {
        if (size - kPreamble != mPixels * 2) return false;
        std::memcpy(dst, src + kPreamble, mPixels * 2);
        return true;
    }
    if (src[3] != static_cast<uint8_t>(codedMode())) return false;
    if (mPixels == 0) return size == kPreamble;
    return decodeBits(src + kPreamble, size - kPreamble, dst);
}

bool DepthLosslessCodec::decodeBits(const uint8_t* src, size_t size, uint8_t* dst) const {
    BitReader r(src, size);
    switch (mModel) {
        case Model::Stream: {
            auto tables = std::make_unique_for_overwrite<HuffmanTables>();
            return decodeHuffmanFrame(r, *tables, dst, mWidth, mPixels);
        }
        case Model::Rice: return decodeFrame<Model::Rice>(r, dst, mWidth, mPixels);
        case Model::MeanOfTwo: return decodeFrame<Model::MeanOfTwo>(r, dst, mWidth, mPixels);
        case Model::Left: return decodeFrame<Model::Left>(r, dst, mWidth, mPixels);
        case Model::DepthContexts: return decodeFrame<Model::DepthContexts>(r, dst, mWidth, mPixels);
    }
    return false;
}
