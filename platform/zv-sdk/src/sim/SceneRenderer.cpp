// Renders the simulated scene: a depth map in millimetres, a structured-light IR image and a color image.
#include "sim/SceneRenderer.h"

#include <algorithm>
#include <cmath>

namespace zv::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Colour of the moving square, written directly into RGB frames and, through the conversions
// below, into I420 frames, so both formats show the same square.
constexpr uint8_t kOrange[3] = {250, 140, 20};

// Stateless per-cell hash: the same (x, y) always gives the same value, so the dot layout in
// infrared() is identical on every frame and in every renderer, and only the shift moves it.
// Separate bit fields of the result choose dot presence, position and brightness.
uint32_t hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Integer RGB-to-YCbCr conversions of one 3-byte pixel. The +128 before the divide by 256 rounds
// to nearest, luma is offset by 16 and chroma is centred on 128. For example, white bar
// (235,235,235) gives luma 220*235 = 51700, +128 = 51828, /256 = 202, +16 = 218.
uint8_t lumaOf(const uint8_t* p) { return static_cast<uint8_t>((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) / 256 + 16); }
uint8_t cbOf(const uint8_t* p) { return static_cast<uint8_t>((-38 * p[0] - 74 * p[1] + 112 * p[2] + 128) / 256 + 128); }
uint8_t crOf(const uint8_t* p) { return static_cast<uint8_t>((112 * p[0] - 94 * p[1] - 18 * p[2] + 128) / 256 + 128); }

}  // namespace

// Only stores the size. Every cached background starts empty and is built by the first frame
// request of its kind.
SceneRenderer::SceneRenderer(uint32_t width, uint32_t height) : width_(width), height_(height) {}

// A plane around 1500 mm whose depth rises 200 mm across the width and 120 mm down the height. For
// example, the pixel at x=0, y=0 would be 1500-100-60 = 1340 mm, and the far corner approaches
// 1660 mm.
void SceneRenderer::renderWall() {
    wall_.resize(static_cast<size_t>(width_) * height_);
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x) {
            const double mm = 1500.0 + 200.0 * (static_cast<double>(x) / width_ - 0.5) +
                              120.0 * (static_cast<double>(y) / height_ - 0.5);
            // Columns below width_/40 are set to 0 (no depth); at width 640 that is x 0..15. The
            // cast truncates the millimetre value.
            wall_[static_cast<size_t>(y) * width_ + x] = x < width_ / 40 ? 0 : static_cast<uint16_t>(mm);
        }
    }
}

// Copies the cached wall on each call, so the cache is never changed, then overwrites only the
// sphere's bounding rows. The centre moves sinusoidally between 0.25 and 0.75 of the width: phase
// 0 and 0.5 put it in the middle, phase 0.25 at 0.75 of the width. The radius is a quarter of the
// height.
std::vector<uint16_t> SceneRenderer::depthMm(double phase) {
    if (wall_.empty()) {
        renderWall();
    }
    std::vector<uint16_t> depth = wall_;
    const double cx = width_ * (0.5 + 0.25 * std::sin(2 * kPi * phase));
    const double cy = height_ * 0.55;
    const double r = height_ * 0.25;
    const double shadow = r * 0.15;
    const int y0 = std::max(0, static_cast<int>(cy - r));
    const int y1 = std::min(static_cast<int>(height_), static_cast<int>(cy + r) + 1);
    const int xMin = static_cast<int>(width_ / 40);
    for (int y = y0; y < y1; ++y) {
        const double dy = y - cy;
        // Half-width of the disc on this row. max(0, ...) keeps the root defined on bounding rows
        // where rounding makes |dy| slightly exceed r.
        const double half = std::sqrt(std::max(0.0, r * r - dy * dy));
        // The span reaches 15% of r further left, so a crescent beside the sphere can be blanked.
        // It is clamped so it never enters the invalid band or leaves the image.
        const int x0 = std::max(xMin, static_cast<int>(cx - half - shadow));
        const int x1 = std::min(static_cast<int>(width_), static_cast<int>(cx + half) + 1);
        for (int x = x0; x < x1; ++x) {
            const double dx = x - cx;
            const double d2 = dx * dx + dy * dy;
            uint16_t& px = depth[static_cast<size_t>(y) * width_ + static_cast<size_t>(x)];
            if (d2 < r * r) {
                // The centre is 750-250 = 500 mm and the silhouette edge 750 mm, always in front
                // of the wall. For example, with height 400, r = 100, and at d2 = 0 this gives 750
                // - 250*100/100 = 500.
                px = static_cast<uint16_t>(750.0 - 250.0 * std::sqrt(r * r - d2) / r);
            } else if (dx < 0) {
                px = 0;  // the projector's shadow
            }
        }
    }
    return depth;
}

// Radial vignette: 38+24 = 62 at the centre (u=v=0), falling to 38 at the corners, where u²+v² =
// 0.5.
void SceneRenderer::renderIrBackground() {
    irBackground_.resize(static_cast<size_t>(width_) * height_);
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x) {
            const double u = static_cast<double>(x) / width_ - 0.5;
            const double v = static_cast<double>(y) / height_ - 0.5;
            irBackground_[static_cast<size_t>(y) * width_ + x] =
                static_cast<uint8_t>(38.0 + 24.0 * (1.0 - 2.0 * (u * u + v * v)));
        }
    }
}

// Copies the cached background and stamps dots with max, so brightness only rises and overlapping
// dots keep the brighter value.
std::vector<uint8_t> SceneRenderer::infrared(double phase) {
    if (irBackground_.empty()) {
        renderIrBackground();
    }
    std::vector<uint8_t> ir = irBackground_;
    // One dot in about half of the cells of a grid that scales with the image; the pattern drifts
    // sideways over the cycle as the scanner would see it while moving.
    const uint32_t cell = std::max<uint32_t>(6, width_ / 90);
    // Leftward drift in pixels, up to four cells over a cycle. For example, at width 640 the cell
    // is max(6, 7) = 7, so phase 0.5 gives lround(14) = 14.
    const int shift = static_cast<int>(std::lround(phase * cell * 4));
    for (uint32_t gy = 0; gy < height_ / cell; ++gy) {
        // Four extra grid columns beyond the right edge keep that edge populated while the pattern
        // shifts left by up to four cells.
        for (uint32_t gx = 0; gx < width_ / cell + 4; ++gx) {
            const uint32_t hv = hash(gx, gy);
            // The low bit decides presence, giving a dot in about half of the cells.
            if ((hv & 1u) == 0) {
                continue;
            }
            // Bits from 4 up give the x offset inside the cell, bits from 12 up the y offset, and
            // bits from 20 up a peak of 170..249. The shift is subtracted, so dots move left as
            // phase grows.
            const int px = static_cast<int>(gx * cell + ((hv >> 4) % cell)) - shift;
            const int py = static_cast<int>(gy * cell + ((hv >> 12) % cell));
            const uint8_t level = static_cast<uint8_t>(170 + (hv >> 20) % 80);
            // A plus-shaped dot: full level at the centre, half level on the four neighbours.
            const struct {
                int ox;
                int oy;
                int value;
            } spots[] = {{0, 0, level}, {-1, 0, level / 2}, {1, 0, level / 2}, {0, -1, level / 2}, {0, 1, level / 2}};
            for (const auto& [ox, oy, value] : spots) {
                const int qx = px + ox;
                const int qy = py + oy;
                // Parts of dots that fall outside the image, near the border or after the shift,
                // are skipped.
                if (qx >= 0 && qy >= 0 && qx < static_cast<int>(width_) && qy < static_cast<int>(height_)) {
                    uint8_t& p = ir[static_cast<size_t>(qy) * width_ + static_cast<size_t>(qx)];
                    p = std::max<uint8_t>(p, static_cast<uint8_t>(value));
                }
            }
        }
    }
    return ir;
}

// Builds both colour caches in one pass, so whichever of colorRgb or colorI420 runs first also
// prepares the other. The top third holds seven vertical bars; below it, red grows left to right
// and green grows top to bottom.
void SceneRenderer::renderColorBackground() {
    static const uint8_t bars[7][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                       {235, 16, 235},  {235, 16, 16},  {16, 16, 235}};
    rgbBackground_.resize(static_cast<size_t>(width_) * height_ * 3);
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x) {
            uint8_t* p = &rgbBackground_[(static_cast<size_t>(y) * width_ + x) * 3];
            if (y < height_ / 3) {
                // x*7/width_ is at most 6 for any x below the width (x=639 at width 640 gives
                // 4473/640 = 6); the min keeps the index in range regardless.
                const uint8_t* bar = bars[std::min<uint32_t>(6, x * 7 / width_)];
                std::copy(bar, bar + 3, p);
            } else {
                p[0] = static_cast<uint8_t>(40 + 80 * x / width_);
                p[1] = static_cast<uint8_t>(60 + 100 * y / height_);
                p[2] = 120;
            }
        }
    }
    // I420 layout: a full-size luma plane, then quarter-size Cb and Cr planes, 1.5 bytes per
    // pixel. For 640x480, Cb starts at byte 307200 and Cr at 384000.
    const size_t lumaSize = static_cast<size_t>(width_) * height_;
    i420Background_.resize(lumaSize * 3 / 2);
    uint8_t* cb = i420Background_.data() + lumaSize;
    uint8_t* cr = cb + lumaSize / 4;
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x) {
            const uint8_t* p = &rgbBackground_[(static_cast<size_t>(y) * width_ + x) * 3];
            i420Background_[static_cast<size_t>(y) * width_ + x] = lumaOf(p);
            // Chroma is sampled from the top-left pixel of each 2x2 block, not averaged.
            if (x % 2 == 0 && y % 2 == 0) {
                const size_t i = static_cast<size_t>(y / 2) * (width_ / 2) + x / 2;
                cb[i] = cbOf(p);
                cr[i] = crOf(p);
            }
        }
    }
}

// The side is a quarter of the height, and x and y are forced even with & ~1u so the square aligns
// with the 2x2 chroma blocks of I420. x swings between 0 and width-side. For example, 640x480
// gives side 120, y 240, and at phase 0 x = 520*0.5 = 260.
SceneRenderer::Square SceneRenderer::square(double phase) const {
    const uint32_t side = (height_ / 4) & ~1u;
    const auto x = static_cast<uint32_t>((width_ - side) * (0.5 + 0.5 * std::sin(2 * kPi * phase))) & ~1u;
    return {x, (height_ / 2) & ~1u, side};
}

std::vector<uint8_t> SceneRenderer::colorRgb(double phase) {
    if (rgbBackground_.empty()) {
        renderColorBackground();
    }
    std::vector<uint8_t> rgb = rgbBackground_;
    const Square s = square(phase);
    // Both loops stop at the image edge, so no write goes past the frame.
    for (uint32_t y = s.y; y < std::min(height_, s.y + s.side); ++y) {
        for (uint32_t x = s.x; x < std::min(width_, s.x + s.side); ++x) {
            std::copy(kOrange, kOrange + 3, &rgb[(static_cast<size_t>(y) * width_ + x) * 3]);
        }
    }
    return rgb;
}

// Paints the square straight into the cached planes instead of converting a whole RGB frame. Luma
// is filled on every row; chroma only on even rows, over columns s.x/2 up to x1/2.
std::vector<uint8_t> SceneRenderer::colorI420(double phase) {
    if (i420Background_.empty()) {
        renderColorBackground();
    }
    std::vector<uint8_t> yuv = i420Background_;
    const Square s = square(phase);
    const size_t lumaSize = static_cast<size_t>(width_) * height_;
    const uint32_t x1 = std::min(width_, s.x + s.side);
    for (uint32_t y = s.y; y < std::min(height_, s.y + s.side); ++y) {
        std::fill(yuv.begin() + static_cast<long>(y * width_ + s.x), yuv.begin() + static_cast<long>(y * width_ + x1),
                  lumaOf(kOrange));
        if (y % 2 == 0) {
            const size_t row = static_cast<size_t>(y / 2) * (width_ / 2);
            std::fill(yuv.begin() + static_cast<long>(lumaSize + row + s.x / 2),
                      yuv.begin() + static_cast<long>(lumaSize + row + x1 / 2), cbOf(kOrange));
            // The Cr plane starts at lumaSize*5/4, after the luma plane and one quarter-size Cb
            // plane.
            std::fill(yuv.begin() + static_cast<long>(lumaSize * 5 / 4 + row + s.x / 2),
                      yuv.begin() + static_cast<long>(lumaSize * 5 / 4 + row + x1 / 2), crOf(kOrange));
        }
    }
    return yuv;
}

// Linear map of 300..2000 mm onto 255..1, with 0 kept for no depth. The clamp to 254 keeps every
// valid depth at grey 1 or above, so it never reads as missing. For example, 1500 mm gives
// 1200*255/1700 = 180, so grey is 75; 200 mm clamps to 0 and gives 255.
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
