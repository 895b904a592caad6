// Canonical Huffman codes: package-free length limiting by flattening frequencies, DEFLATE ordering.
#include "codec/CanonicalHuffman.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds every per-symbol array here. lengthsFor copies n values into a buffer of this size, while
// decodeTable checks n against it.
constexpr int kMaxSymbols = 64;

// Depth of every leaf of a Huffman tree over the non-zero frequencies.
void treeDepths(const uint32_t* freq, int n, uint8_t* depth) {
    // Leaves occupy the first node slots and each merge appends one node, so at most 2·64−1 nodes
    // are used. Zero-frequency symbols get no node and depth 0.
    uint64_t weight[2 * kMaxSymbols];
    int parent[2 * kMaxSymbols];
    bool alive[2 * kMaxSymbols] = {};
    int nodes = 0;
    int leafNode[kMaxSymbols];
    for (int s = 0; s < n; ++s) {
        leafNode[s] = -1;
        if (freq[s] == 0) continue;
        weight[nodes] = freq[s];
        parent[nodes] = -1;
        alive[nodes] = true;
        leafNode[s] = nodes++;
    }
    int live = nodes;
    while (live > 1) {
        int a = -1;
        int b = -1;
        for (int i = 0; i < nodes; ++i) {
            if (!alive[i]) continue;
            // Tracks the lightest node in a and the second lightest in b; a new lightest node
            // demotes the old a to b. Ties keep the lower index.
            if (a < 0 || weight[i] < weight[a]) {
                b = a;
                a = i;
            } else if (b < 0 || weight[i] < weight[b]) {
                b = i;
            }
        }
        weight[nodes] = weight[a] + weight[b];
        parent[nodes] = -1;
        alive[nodes] = true;
        alive[a] = alive[b] = false;
        parent[a] = parent[b] = nodes++;
        --live;
    }
    for (int s = 0; s < n; ++s) {
        depth[s] = 0;
        // Depth is the number of edges up to the root. For frequencies 1,1,2, symbols 0 and 1
        // merge first, then node 2 merges with that pair, giving depths 2,2,1. A lone leaf never
        // merges and keeps depth 0.
        for (int i = leafNode[s]; i >= 0 && parent[i] >= 0; i = parent[i]) ++depth[s];
    }
}

uint16_t reverse(uint32_t code, int length) {
    uint32_t out = 0;
    // Reverses the low length bits: code 110 of length 3 becomes 011. Each code is thus matched
    // against the low bits of a table index, as decodeTable fills them.
    for (int i = 0; i < length; ++i) out |= ((code >> i) & 1u) << (length - 1 - i);
    return static_cast<uint16_t>(out);
}

// First canonical code of every length; false when the lengths over-subscribe the code space.
bool firstCodes(const uint8_t* lengths, int n, uint32_t* next) {
    // Each length-len code takes 2^(kMaxLength−len) of the kTableSize entries. A sum above
    // kTableSize is rejected, while an under-filled code space is accepted.
    uint32_t count[CanonicalHuffman::kMaxLength + 1] = {};
    for (int s = 0; s < n; ++s) {
        if (lengths[s] > CanonicalHuffman::kMaxLength) return false;
        ++count[lengths[s]];
    }
    // Zeroing this count keeps unused symbols from shifting the first codes.
    count[0] = 0;
    uint32_t used = 0;
    for (int len = 1; len <= CanonicalHuffman::kMaxLength; ++len) {
        used += count[len] << (CanonicalHuffman::kMaxLength - len);
    }
    if (used > CanonicalHuffman::kTableSize) return false;
    uint32_t code = 0;
    for (int len = 1; len <= CanonicalHuffman::kMaxLength; ++len) {
        // For lengths 1,2,3,3 this gives first codes 0, 10 and 110 for lengths 1, 2 and 3.
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    return true;
}

}  // namespace

// Requires n ≤ 64. Each pass that ends too deep halves every non-zero frequency and keeps it at
// least 1: 1000 becomes 501 while 1 stays 1. This narrows the ratios until the tree fits
// kMaxLength.
void CanonicalHuffman::lengthsFor(const uint32_t* freq, int n, uint8_t* lengths) {
    uint32_t f[kMaxSymbols];
    std::memcpy(f, freq, sizeof(uint32_t) * static_cast<size_t>(n));
    const int used = static_cast<int>(std::count_if(f, f + n, [](uint32_t v) { return v != 0; }));
    for (;;) {
        treeDepths(f, n, lengths);
        if (*std::max_element(lengths, lengths + n) <= kMaxLength) break;
        // Too deep: flatten the distribution (rare symbols gain most) and build again.
        for (int s = 0; s < n; ++s) f[s] = f[s] == 0 ? 0 : (f[s] >> 1) | 1u;
    }
    // A single used symbol never merges and so has depth 0. It is forced to length 1 so that it
    // gets a code.
    if (used == 1) {
        for (int s = 0; s < n; ++s) lengths[s] = f[s] != 0 ? 1 : 0;
    }
}

// Within one length, codes rise in symbol order. Unused symbols get 0. Returns false for a length
// above kMaxLength or an over-full code space.
bool CanonicalHuffman::codesFor(const uint8_t* lengths, int n, uint16_t* codes) {
    uint32_t next[kMaxLength + 1] = {};
    if (!firstCodes(lengths, n, next)) return false;
    for (int s = 0; s < n; ++s) {
        codes[s] = lengths[s] == 0 ? 0 : reverse(next[lengths[s]]++, lengths[s]);
    }
    return true;
}

bool CanonicalHuffman::decodeTable(const uint8_t* lengths, int n, uint16_t* table) {
    uint16_t codes[kMaxSymbols];
    // The n check must come first, because codes holds only 64 entries.
    if (n > kMaxSymbols || !codesFor(lengths, n, codes)) return false;
    std::memset(table, 0, sizeof(uint16_t) * kTableSize);
    bool any = false;
    for (int s = 0; s < n; ++s) {
        const int len = lengths[s];
        if (len == 0) continue;
        any = true;
        // Each entry packs symbol<<4 | length: symbol 5 of length 3 gives 0x53. Every index whose
        // low len bits equal the code is filled, stepping by 2^len. Entries left 0 have no code,
        // and false means no symbol had a length.
        for (uint32_t j = codes[s]; j < kTableSize; j += 1u << len) {
            table[j] = static_cast<uint16_t>((s << 4) | len);
        }
    }
    return any;
}
