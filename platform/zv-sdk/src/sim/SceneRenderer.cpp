// Renders the simulated scene: a depth map in millimetres, a structured-light IR image and a color image.
#include "sim/SceneRenderer.h"

#include <algorithm>
#include <cmath>

namespace zv::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

uint32_t hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

}  // namespace

std::vector<uint16_t> SceneRenderer::depthMm(double phase) const {
    std::vector<uint16_t> depth(static_cast<size_t>(width_) * height_);
    const double w = width_;
    const double h = height_;
    const double cx = w * (0.5 + 0.25 * std::sin(2 * kPi * phase));
    const double cy = h * 0.55;
    const double r = h * 0.25;
    const double shadow = r * 0.15;
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x) {
            const double dx = x - cx;
            const double dy = y - cy;
            const double d2 = dx * dx + dy * dy;
            double mm = 1500.0 + 200.0 * (x / w - 0.5) + 120.0 * (y / h - 0.5);
            if (d2 < r * r) {
                mm = 750.0 - 250.0 * std::sqrt(r * r - d2) / r;
            } else if (dx < 0 && dx > -(std::sqrt(std::max(0.0, r * r - dy * dy)) + shadow)) {
                mm = 0.0;
            }
            if (x < width_ / 40) {
                mm = 0.0;
            }
            depth[static_cast<size_t>(y) * width_ + x] = static_cast<uint16_t>(mm);
        }
    }
    return depth;
}

std::vector<uint8_t> SceneRenderer::infrared(double phase) const {
    std::vector<uint8_t> ir(static_cast<size_t>(width_) * height_);
    const double w = width_;
    const double h = height_;
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x) {
            const double u = x / w - 0.5;
            const double v = y / h - 0.5;
            ir[static_cast<size_t>(y) * width_ + x] = static_cast<uint8_t>(38.0 + 24.0 * (1.0 - 2.0 * (u * u + v * v)));
        }
    }
    // One dot in about half of the cells of a grid that scales with the image; the pattern drifts
    // sideways over the cycle as the scanner would see it while moving.
    const uint32_t cell = std::max<uint32_t>(6, width_ / 90);
    const int shift = static_cast<int>(std::lround(phase * cell * 4));
    for (uint32_t gy = 0; gy < height_ / cell; ++gy) {
        for (uint32_t gx = 0; gx < width_ / cell + 4; ++gx) {
            const uint32_t hv = hash(gx, gy);
            if ((hv & 1u) == 0) {
                continue;
            }
            const int px = static_cast<int>(gx * cell + ((hv >> 4) % cell)) - shift;
            const int py = static_cast<int>(gy * cell + ((hv >> 12) % cell));
            const uint8_t level = static_cast<uint8_t>(170 + (hv >> 20) % 80);
            for (int oy = -1; oy <= 1; ++oy) {
                for (int ox = -1; ox <= 1; ++ox) {
                    const int qx = px + ox;
                    const int qy = py + oy;
                    if (qx < 0 || qy < 0 || qx >= static_cast<int>(width_) || qy >= static_cast<int>(height_)) {
                        continue;
                    }
                    const bool centre = ox == 0 && oy == 0;
                    const bool cross = ox == 0 || oy == 0;
                    uint8_t& p = ir[static_cast<size_t>(qy) * width_ + static_cast<size_t>(qx)];
                    p = std::max<uint8_t>(p, centre ? level : (cross ? static_cast<uint8_t>(level / 2) : p));
                }
            }
        }
    }
    return ir;
}

std::vector<uint8_t> SceneRenderer::colorRgb(double phase) const {
    std::vector<uint8_t> rgb(static_cast<size_t>(width_) * height_ * 3);
    static const uint8_t bars[7][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                       {235, 16, 235},  {235, 16, 16},  {16, 16, 235}};
    const uint32_t side = height_ / 4;
    const uint32_t boxX = static_cast<uint32_t>((width_ - side) * (0.5 + 0.5 * std::sin(2 * kPi * phase)));
    const uint32_t boxY = height_ / 2;
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width_ + x) * 3];
            if (y < height_ / 3) {
                const uint8_t* bar = bars[std::min<uint32_t>(6, x * 7 / width_)];
                std::copy(bar, bar + 3, p);
            } else {
                p[0] = static_cast<uint8_t>(40 + 80 * x / width_);
                p[1] = static_cast<uint8_t>(60 + 100 * y / height_);
                p[2] = 120;
            }
            if (x >= boxX && x < boxX + side && y >= boxY && y < boxY + side) {
                p[0] = 250;
                p[1] = 140;
                p[2] = 20;
            }
        }
    }
    return rgb;
}

std::vector<uint8_t> SceneRenderer::depthToGrey(const std::vector<uint16_t>& depth) {
    std::vector<uint8_t> grey(depth.size());
    std::transform(depth.begin(), depth.end(), grey.begin(), [](uint16_t mm) {
        if (mm == 0) {
            return uint8_t{0};
        }
        return static_cast<uint8_t>(255 - std::clamp((mm - 300) * 255 / 1700, 0, 254));
    });
    return grey;
}

}  // namespace zv::sim
