// The 26-byte little-endian header in front of every non-H.264 frame, and its IR extension.
#pragma once

#include <cstddef>
#include <cstdint>

struct RawFrameHeader {
    static constexpr size_t kSize = 26;
    static constexpr size_t kExtensionSize = 8;

    uint64_t frameNumber = 0;
    uint16_t extensionLength = 0;  // 8 when the extension follows, else 0
    uint64_t timeStamp = 0;        // the camera frame's timestamp, milliseconds
    uint32_t width = 0;
    uint32_t height = 0;

    // Writes the 26 bytes at out.
    void write(unsigned char* out) const;
    // Reads 26 bytes at in.
    static RawFrameHeader read(const unsigned char* in);
};

// The extension of infrared frames that carry a light type.
struct RawFrameExtension {
    uint32_t payloadSize = 0;
    int32_t lightType = -1;

    void write(unsigned char* out) const;
    static RawFrameExtension read(const unsigned char* in);
};
