// Turns a clean depth map into what a real depth sensor delivers: noise, texture, holes at edges.
#pragma once

#include <cstdint>
#include <vector>

namespace zv::sim {

// Every defect is a pure function of the pixel position and the frame's seed, so the same clean
// map and seed always give the same frame.
class DepthSensorDefects {
public:
    struct Settings {
        double sigmaAt1m = 1.5;    // noise standard deviation in mm at 1 m; grows with distance squared
        double textureMm = 2.0;    // relief of the surfaces' texture, peak to peak
        double edgeJump = 0.03;    // a neighbour step above this fraction of the depth is a depth edge
        double dropout = 0.003;    // chance of a lone invalid pixel (low-reflectance speckle)
    };

    DepthSensorDefects(uint32_t width, uint32_t height, Settings settings);

    // clean: depth in mm, 0 = no depth; seed differs per frame so that noise changes over time.
    std::vector<uint16_t> apply(const std::vector<uint16_t>& clean, uint32_t seed) const;

private:
    double texture(uint32_t x, uint32_t y) const;
    bool edgeAt(const std::vector<uint16_t>& clean, uint32_t x, uint32_t y) const;
    std::vector<uint8_t> invalidMask(const std::vector<uint16_t>& clean, uint32_t seed) const;

    uint32_t width_;
    uint32_t height_;
    Settings settings_;
};

}  // namespace zv::sim
