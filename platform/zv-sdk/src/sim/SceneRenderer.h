// Renders the simulated scene: a depth map in millimetres, a structured-light IR image and a color image.
#pragma once

#include <cstdint>
#include <vector>

namespace zv::sim {

// phase in [0, 1) is the position in the scene's motion cycle; a full cycle loops seamlessly.
// The static parts are rendered once per renderer and only the moving object is drawn per frame,
// which keeps start-up cheap even in instrumented builds.
class SceneRenderer {
public:
    SceneRenderer(uint32_t width, uint32_t height);

    // A tilted wall at about 1.5 m, a sphere swinging left and right in front of it with the
    // projector's shadow (0 = no depth) on its left, and an invalid band at the left edge.
    std::vector<uint16_t> depthMm(double phase);
    // Dot pattern on a smooth vignetted background: long runs of equal values with sparse bright dots.
    std::vector<uint8_t> infrared(double phase);
    // Colour bars over a gradient with an orange square moving across: RGB (3 bytes per pixel) or I420.
    std::vector<uint8_t> colorRgb(double phase);
    std::vector<uint8_t> colorI420(double phase);
    // Depth mapped to 8 bits (near bright, no depth black) for grey JPEG.
    static std::vector<uint8_t> depthToGrey(const std::vector<uint16_t>& depth);

private:
    struct Square {
        uint32_t x;
        uint32_t y;
        uint32_t side;
    };

    Square square(double phase) const;
    void renderWall();
    void renderIrBackground();
    void renderColorBackground();

    uint32_t width_;
    uint32_t height_;
    std::vector<uint16_t> wall_;
    std::vector<uint8_t> irBackground_;
    std::vector<uint8_t> rgbBackground_;
    std::vector<uint8_t> i420Background_;
};

}  // namespace zv::sim
