// A whole frame of one of the box's streams as an app receives it, and how its payload is handed over.
#pragma once

#include <cstdint>
#include <vector>

namespace zvclient {

// What a stream's frames carry and how they are handed over.
enum class StreamPayload {
    Raw,   // the pixels as sent (Y8/Y10/Y14/Y16, the camera's own depth RLE, colour JPEG)
    Rle,   // mid-value RLE, decoded to 8-bit grey
    Jpeg,  // grey JPEG, decoded to 8-bit grey
    H264,  // one access unit per frame, Annex B byte stream
    Ldc,   // losslessly coded depth, decoded to little-endian Y16 as the raw depth stream sends it
};

struct StreamFrame {
    uint64_t frameNumber = 0;  // H.264: counted from 1 by the receiver
    uint64_t timeStamp = 0;    // milliseconds: the camera's (H.264: the stream's presentation time)
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasExtension = false;  // infrared frames that name their light type
    uint32_t extensionPayloadSize = 0;
    int32_t lightType = -1;
    std::vector<uint8_t> pixels;
};

}  // namespace zvclient
