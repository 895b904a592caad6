// Precomputes one motion cycle of payloads for a sensor profile, in the profile's pixel format.
#include "sim/FrameGenerator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sim/DepthSensorDefects.h"
#include "sim/H264Encoder.h"
#include "sim/JpegEncoder.h"
#include "sim/SceneRenderer.h"

namespace zv::sim {

namespace {

// Writes v little-endian into two bytes that must already exist at out[at] and out[at + 1]; for
// example 0x1234 is stored as 0x34 and then 0x12.
void putU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Grows the vector by two bytes, low byte first, for headers and runs whose final size is not
// known in advance.
void appendU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Wraps the bytes in a shared const vector, so every frame that replays this cycle slot points at
// one buffer.
Payload share(std::vector<uint8_t> bytes) { return std::make_shared<const std::vector<uint8_t>>(std::move(bytes)); }

// ZV_SIM_DEPTH=sensor gives depth frames with a real sensor's defects; otherwise the clean scene.
bool sensorDepth() {
    // An unset variable, or any value other than exactly "sensor", gives the clean scene.
    const char* mode = std::getenv("ZV_SIM_DEPTH");
    return mode != nullptr && std::string(mode) == "sensor";
}

}  // namespace

// Color goes to its own path. Depth and IR render one scene at kCycleFrames evenly spaced phases,
// so the cycle can loop.
FrameSet FrameGenerator::generate(ZVSensorType sensor, const VideoProfileDesc& profile) {
    if (sensor == ZV_SENSOR_COLOR) {
        return colorFrames(profile);
    }
    SceneRenderer scene(profile.width, profile.height);
    // Defects apply only to depth. The model is still built for IR profiles, but it is not used
    // there.
    const bool defects = sensor == ZV_SENSOR_DEPTH && sensorDepth();
    const DepthSensorDefects sensorModel(profile.width, profile.height, DepthSensorDefects::Settings{});
    FrameSet frames;
    for (int i = 0; i < kCycleFrames; ++i) {
        // Phase runs over [0, 1): with 8 frames it is 0, 0.125, …, 0.875, so the last frame does
        // not repeat the first when the cycle wraps.
        const double phase = static_cast<double>(i) / kCycleFrames;
        if (sensor == ZV_SENSOR_DEPTH) {
            std::vector<uint16_t> depth = scene.depthMm(phase);
            // Passes the cycle slot plus one (1 to 8) to apply, so each slot gets its own
            // argument.
            if (defects) depth = sensorModel.apply(depth, static_cast<uint32_t>(i) + 1);
            frames.push_back(share(depthPayload(profile.format, depth, profile.width, profile.height)));
        } else {
            frames.push_back(share(irPayload(profile.format, scene.infrared(phase))));
        }
    }
    return frames;
}

std::vector<uint8_t> FrameGenerator::depthPayload(ZVFormat format, const std::vector<uint16_t>& depth, uint32_t width,
                                                  uint32_t height) {
    // Formats are tried in order: RLE, then MJPEG, then raw Y16 or Y14. Any other format throws
    // invalid_argument.
    if (format == ZV_FMT_RLE) {
        return runLength(depth, width, height);
    }
    if (format == ZV_FMT_MJPEG) {
        JpegEncoder jpeg;
        // Depth becomes grey levels first, then a single-component JPEG at fixed quality 85.
        return jpeg.encodeGrey(SceneRenderer::depthToGrey(depth), static_cast<int>(width), static_cast<int>(height),
                               85);
    }
    if (format != ZV_FMT_Y16 && format != ZV_FMT_Y14) {
        throw std::invalid_argument("no depth payload for this format");
    }
    // Clamps a copy so the caller's depth is untouched. Y14 caps at the 14-bit maximum, so 20000
    // mm becomes 16383; Y16 keeps the full range.
    std::vector<uint16_t> clipped = depth;
    if (format == ZV_FMT_Y14) {
        for (auto& mm : clipped) {
            mm = std::min<uint16_t>(mm, 16383);
        }
    }
    std::vector<uint8_t> out(depth.size() * 2);
    std::memcpy(out.data(), clipped.data(), out.size());  // little-endian host, as the camera
    return out;
}

std::vector<uint8_t> FrameGenerator::irPayload(ZVFormat format, const std::vector<uint8_t>& ir) {
    // Y8 is the rendered 8-bit level as it stands.
    if (format == ZV_FMT_Y8) {
        return ir;
    }
    if (format != ZV_FMT_Y16 && format != ZV_FMT_Y10) {
        throw std::invalid_argument("no IR payload for this format");
    }
    std::vector<uint8_t> out(ir.size() * 2);
    for (size_t i = 0; i < ir.size(); ++i) {
        // Y16 repeats the byte, so 0xAB becomes 0xABAB and 255 becomes 65535. Y10 shifts left by
        // two and fills the low bits with the top two: 255 gives 1023, 128 gives 514.
        const uint16_t v = format == ZV_FMT_Y16 ? static_cast<uint16_t>(ir[i] << 8 | ir[i])
                                                : static_cast<uint16_t>(ir[i] << 2 | ir[i] >> 6);
        putU16(out, i * 2, v);
    }
    return out;
}

std::vector<uint8_t> FrameGenerator::runLength(const std::vector<uint16_t>& depth, uint32_t width, uint32_t height) {
    // Header is the four magic bytes, then width and height, each cut to 16 bits.
    std::vector<uint8_t> out = {'Z', 'R', 'L', '1'};
    appendU16(out, static_cast<uint16_t>(width));
    appendU16(out, static_cast<uint16_t>(height));
    for (uint32_t y = 0; y < height; ++y) {
        // depth must hold at least width*height values, row after row.
        const uint16_t* row = &depth[static_cast<size_t>(y) * width];
        for (uint32_t x = 0; x < width;) {
            uint32_t run = 1;
            // A run ends at the row end, at a changed value, or at 65535 so its count fits in
            // uint16. For example, row 5,5,5,7 gives (5,3) then (7,1).
            while (x + run < width && row[x + run] == row[x] && run < 0xFFFF) {
                ++run;
            }
            appendU16(out, row[x]);
            appendU16(out, static_cast<uint16_t>(run));
            x += run;
        }
    }
    return out;
}

// H.264 encodes kH264CycleFrames pictures with a key-frame interval equal to the cycle, in phase
// order, because the encoder keeps state between calls. MJPEG makes kCycleFrames independent JPEGs
// at quality 85.
FrameSet FrameGenerator::colorFrames(const VideoProfileDesc& profile) {
    SceneRenderer scene(profile.width, profile.height);
    const int w = static_cast<int>(profile.width);
    const int h = static_cast<int>(profile.height);
    FrameSet frames;
    if (profile.format == ZV_FMT_H264) {
        H264Encoder encoder(w, h, static_cast<int>(profile.fps), kH264CycleFrames);
        for (int i = 0; i < kH264CycleFrames; ++i) {
            frames.push_back(share(encoder.encodeI420(scene.colorI420(static_cast<double>(i) / kH264CycleFrames))));
        }
        return frames;
    }
    if (profile.format != ZV_FMT_MJPEG) {
        throw std::invalid_argument("no color payload for this format");
    }
    JpegEncoder jpeg;
    for (int i = 0; i < kCycleFrames; ++i) {
        frames.push_back(share(jpeg.encodeRgb(scene.colorRgb(static_cast<double>(i) / kCycleFrames), w, h, 85)));
    }
    return frames;
}

}  // namespace zv::sim
