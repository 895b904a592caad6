// Renders the simulated scene: a depth map in millimetres, a structured-light IR image and a color image.
#pragma once

#include <cstdint>
#include <vector>

namespace zv::sim {

// phase in [0, 1) is the position in the scene's motion cycle; a full cycle loops seamlessly.
class SceneRenderer {
public:
    SceneRenderer(uint32_t width, uint32_t height) : width_(width), height_(height) {}

    // A tilted wall at about 1.5 m, a sphere swinging left and right in front of it with the
    // projector's shadow (0 = no depth) on its left, and an invalid band at the left edge.
    std::vector<uint16_t> depthMm(double phase) const;
    // Dot pattern on a smooth vignetted background: long runs of equal values with sparse bright dots.
    std::vector<uint8_t> infrared(double phase) const;
    // Gradient background, a colour bar chart and a square moving across (RGB, 3 bytes per pixel).
    std::vector<uint8_t> colorRgb(double phase) const;
    // Depth mapped to 8 bits (near bright, no depth black) for grey JPEG.
    static std::vector<uint8_t> depthToGrey(const std::vector<uint16_t>& depth);

private:
    uint32_t width_;
    uint32_t height_;
};

}  // namespace zv::sim
