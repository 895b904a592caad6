// The server's RLE encoder timed in the bench process on IR frames of the bench's recordings, so
// that the reference, which streams the recorded RLE payload, can be charged the same encoding.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/RawFrameDecoder.h"

class StreamBenchRle {
public:
    struct Timing {
        double msPerFrame = 0;     // CPU time of this thread per encoded frame
        double bytesPerFrame = 0;  // encoded size, to hold against what the server sent
        uint64_t frames = 0;
    };

    // Pixels of recorded frames (header and payload as delivered), decoded as payload says; empty
    // when a frame does not decode or the frames differ in size.
    static std::vector<std::vector<uint8_t>> decode(const std::vector<std::vector<uint8_t>>& recorded,
                                                    RawFrameDecoder::Payload payload, uint32_t& width,
                                                    uint32_t& height);
    // Encodes the frames round after round until minCpuSeconds have passed, with the thresholds a
    // server stream starts with.
    static Timing time(const std::vector<std::vector<uint8_t>>& frames, uint32_t width, uint32_t height,
                       double minCpuSeconds);
};
