// Length-limited canonical Huffman codes for the lossless depth coder: lengths, codes, decode tables.
#pragma once

#include <cstdint>

// Codes are canonical as in DEFLATE: shorter codes first, within a length in symbol order; a code's
// first bit is its most significant. Streams are written least significant bit first, so the codes
// handed out here are bit-reversed and can be written as plain integers.
class CanonicalHuffman {
public:
    static constexpr int kMaxLength = 10;
    static constexpr uint32_t kTableSize = 1u << kMaxLength;

    // Code lengths (0 for symbols that never occur) of at most kMaxLength bits for n <= 64 symbols;
    // a lone symbol gets length 1.
    static void lengthsFor(const uint32_t* freq, int n, uint8_t* lengths);
    // Bit-reversed codes for the lengths; false when the lengths over-subscribe the code space.
    static bool codesFor(const uint8_t* lengths, int n, uint16_t* codes);
    // A table of kTableSize entries indexed by the next kMaxLength stream bits: (symbol << 4) |
    // length, or 0 where no code starts. False when no symbol has a code, a length exceeds
    // kMaxLength or the lengths over-subscribe the code space.
    static bool decodeTable(const uint8_t* lengths, int n, uint16_t* table);
};
