// Byte layout of the raw frame header and its extension (little-endian, packed).
#include "codec/RawFrameHeader.h"

namespace {

template <typename T>
void putLe(unsigned char* out, T value) {
    // Byte i holds bits 8i..8i+7, so the order is little-endian on any host; e.g. a uint16_t 8
    // becomes 08 00.
    for (size_t i = 0; i < sizeof(T); ++i) {
        out[i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
    }
}

template <typename T>
T getLe(const unsigned char* in) {
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    }
    // The cast keeps the low sizeof(T) bytes, exactly those read.
    return static_cast<T>(value);
}

}  // namespace

void RawFrameHeader::write(unsigned char* out) const {
    // Offsets 0, 8, 10, 18, 22 with sizes 8, 2, 8, 4, 4 pack the fields without padding into 26
    // bytes.
    putLe(out, frameNumber);
    putLe(out + 8, extensionLength);
    putLe(out + 10, timeStamp);
    putLe(out + 18, width);
    putLe(out + 22, height);
}

RawFrameHeader RawFrameHeader::read(const unsigned char* in) {
    RawFrameHeader h;
    h.frameNumber = getLe<uint64_t>(in);
    h.extensionLength = getLe<uint16_t>(in + 8);
    h.timeStamp = getLe<uint64_t>(in + 10);
    h.width = getLe<uint32_t>(in + 18);
    h.height = getLe<uint32_t>(in + 22);
    return h;
}

void RawFrameExtension::write(unsigned char* out) const {
    putLe(out, payloadSize);
    // The signed light type travels as its 32-bit two's-complement bits; -1 becomes FF FF FF FF
    // and reads back as -1.
    putLe(out + 4, static_cast<uint32_t>(lightType));
}

RawFrameExtension RawFrameExtension::read(const unsigned char* in) {
    RawFrameExtension e;
    e.payloadSize = getLe<uint32_t>(in);
    e.lightType = static_cast<int32_t>(getLe<uint32_t>(in + 4));
    return e;
}
