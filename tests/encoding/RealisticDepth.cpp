// Realistic depth frames: the simulated scene and the Aloe ground truth, both with sensor defects.
#include "RealisticDepth.h"

#ifdef ZV_HAVE_PNG
#include <png.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "sim/DepthSensorDefects.h"
#include "sim/FrameGenerator.h"
#include "sim/SceneRenderer.h"

namespace realdepth {

namespace {

Frame toBytes(const std::vector<uint16_t>& depth) {
    Frame out(depth.size() * 2);
    for (size_t i = 0; i < depth.size(); ++i) {
        out[2 * i] = static_cast<uint8_t>(depth[i]);
        out[2 * i + 1] = static_cast<uint8_t>(depth[i] >> 8);
    }
    return out;
}

struct GreyImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// An 8-bit grey PNG, or an empty image when the file is missing or not of that kind (or when
// this build has no PNG reader).
GreyImage readGreyPng(const char* path) {
    GreyImage img;
#ifndef ZV_HAVE_PNG
    (void)path;
    return img;
#else
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path) == 0) return img;
    png.format = PNG_FORMAT_GRAY;
    img.pixels.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, img.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        return {};
    }
    img.width = png.width;
    img.height = png.height;
    return img;
#endif
}

// Disparity at half resolution (every other pixel, disparity halved; no averaging across edges),
// centre crop, depth = K / disparity with K chosen for a median depth of 1 m.
std::vector<uint16_t> aloeDepth(const GreyImage& gt) {
    const uint32_t halfW = gt.width / 2;
    const uint32_t halfH = gt.height / 2;
    if (halfW < kWidth || halfH < kHeight) return {};
    const uint32_t x0 = (halfW - kWidth) / 2;
    const uint32_t y0 = (halfH - kHeight) / 2;
    std::vector<double> disparity(static_cast<size_t>(kWidth) * kHeight, 0.0);
    std::vector<double> valid;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t d = gt.pixels[static_cast<size_t>(2 * (y + y0)) * gt.width + 2 * (x + x0)];
            disparity[static_cast<size_t>(y) * kWidth + x] = d / 2.0;
            if (d != 0) valid.push_back(d / 2.0);
        }
    }
    if (valid.empty()) return {};
    std::nth_element(valid.begin(), valid.begin() + static_cast<long>(valid.size() / 2), valid.end());
    const double k = valid[valid.size() / 2] * 1000.0;
    std::vector<uint16_t> depth(disparity.size(), 0);
    for (size_t i = 0; i < depth.size(); ++i) {
        if (disparity[i] > 0) depth[i] = static_cast<uint16_t>(std::min(65535.0, k / disparity[i] + 0.5));
    }
    return depth;
}

}  // namespace

std::vector<Frame> simulatedSensorFrames() {
    zv::sim::SceneRenderer scene(kWidth, kHeight);
    const zv::sim::DepthSensorDefects defects(kWidth, kHeight, zv::sim::DepthSensorDefects::Settings{});
    std::vector<Frame> frames;
    const int cycle = zv::sim::FrameGenerator::kCycleFrames;
    for (int i = 0; i < cycle; ++i) {
        frames.push_back(toBytes(defects.apply(scene.depthMm(static_cast<double>(i) / cycle),
                                               static_cast<uint32_t>(i) + 1)));
    }
    return frames;
}

std::vector<Frame> aloeFrames(int count) {
    const std::vector<uint16_t> clean = aloeDepth(readGreyPng(kAloePath));
    if (clean.empty()) return {};
    // The real scene brings its own surface detail; the sensor adds noise and edge holes.
    zv::sim::DepthSensorDefects::Settings settings;
    settings.textureMm = 0.0;
    const zv::sim::DepthSensorDefects defects(kWidth, kHeight, settings);
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) frames.push_back(toBytes(defects.apply(clean, static_cast<uint32_t>(i) + 1)));
    return frames;
}

}  // namespace realdepth
