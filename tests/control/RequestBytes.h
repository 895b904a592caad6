// Test support: control requests as a client lays them out.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Low byte first: 0x4252 is written as 52 42.
inline void appendLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first, so 0x11223344 becomes 44 33 22 11.
inline void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
    appendLe16(out, static_cast<uint16_t>(v & 0xFFFF));
    appendLe16(out, static_cast<uint16_t>(v >> 16));
}

// Uses at(), so reading past the end throws std::out_of_range and fails the test instead of
// reading stray memory.
inline uint16_t le16At(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

inline uint32_t le32At(const std::vector<uint8_t>& bytes, size_t offset) {
    return le16At(bytes, offset) | (static_cast<uint32_t>(le16At(bytes, offset + 2)) << 16);
}

// Header, property id and value bytes; the size field counts id and value in 16-bit words.
inline std::vector<uint8_t> requestBytes(uint16_t opcode, uint32_t id, const std::vector<uint8_t>& value = {},
                                         uint16_t requestId = 7) {
    // The size rounds odd byte counts up. One value byte gives (4 + 1 + 1) / 2 = 3 words, claiming
    // 6 bytes after the header while only 5 follow, for a 13-byte request.
    std::vector<uint8_t> out;
    appendLe16(out, 0x4252);
    appendLe16(out, static_cast<uint16_t>((4 + value.size() + 1) / 2));
    appendLe16(out, opcode);
    appendLe16(out, requestId);
    appendLe32(out, id);
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Each value is appended as four little-endian bytes, in the order given.
inline std::vector<uint8_t> le32Bytes(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        appendLe32(out, v);
    }
    return out;
}
