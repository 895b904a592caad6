// Precomputes one motion cycle of payloads for a sensor profile, in the profile's pixel format.
//
// Payload layouts:
//   Y8           width*height bytes.
//   Y16, Y14     width*height little-endian uint16. Depth in millimetres (Y14 clipped to 16383);
//                IR as the 8-bit level repeated in both bytes (full 16-bit scale).
//   Y10          unpacked: width*height little-endian uint16 holding 10-bit values (0..1023).
//   RLE          the camera's own depth run-length coding, opaque to the server:
//                "ZRL1", uint16 width, uint16 height, then (uint16 value, uint16 count) runs
//                that never cross a row end.
//   MJPEG        a complete JPEG (color 4:2:0, depth as a grey image).
//   H.264        one Annex B access unit; the cycle is one group of pictures starting with an IDR.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/SimModel.h"
#include "zv/ZvTypes.h"

namespace zv::sim {

using Payload = std::shared_ptr<const std::vector<uint8_t>>;
using FrameSet = std::vector<Payload>;

class FrameGenerator {
public:
    static constexpr int kCycleFrames = 8;
    static constexpr int kH264CycleFrames = 15;

    static FrameSet generate(ZVSensorType sensor, const VideoProfileDesc& profile);

private:
    static std::vector<uint8_t> depthPayload(ZVFormat format, const std::vector<uint16_t>& depth, uint32_t width,
                                             uint32_t height);
    static std::vector<uint8_t> irPayload(ZVFormat format, const std::vector<uint8_t>& ir);
    static std::vector<uint8_t> runLength(const std::vector<uint16_t>& depth, uint32_t width, uint32_t height);
    static FrameSet colorFrames(const VideoProfileDesc& profile);
};

}  // namespace zv::sim
