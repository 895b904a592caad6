// Sensor defects on a clean depth map: distance-squared noise, surface texture, invalid depth edges.
#include "sim/DepthSensorDefects.h"

#include <algorithm>
#include <cmath>

namespace zv::sim {

namespace {

constexpr double kTwoPi = 6.28318530717958647692;

// Scrambles a 64-bit value so that inputs differing in a single bit give unrelated outputs.
uint64_t mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t pixelHash(uint32_t x, uint32_t y, uint32_t seed, uint32_t stream) {
    // seed, stream, y and x sit at different bit offsets so each position, seed and stream gets
    // its own hash; streams 1 to 4 keep the noise, texture and mask draws independent.
    return mix((static_cast<uint64_t>(seed) << 40) ^ (static_cast<uint64_t>(stream) << 56) ^
               (static_cast<uint64_t>(y) << 20) ^ x);
}

// Uniform in (0, 1].
double unit(uint64_t h) { return (static_cast<double>(h >> 11) + 1.0) / 9007199254740992.0; }

// A standard normal sample (Box-Muller from two independent hashes).
double gaussian(uint32_t x, uint32_t y, uint32_t seed) {
    // unit takes the top 53 bits plus one over 2^53, which keeps u1 above zero so log(u1) stays
    // finite.
    const double u1 = unit(pixelHash(x, y, seed, 1));
    const double u2 = unit(pixelHash(x, y, seed, 2));
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2);
}

// Smooth value noise in [-0.5, 0.5] on a grid of `cell` pixels, fixed to the image (not per frame).
double valueNoise(uint32_t x, uint32_t y, uint32_t cell) {
    // Example: cell 9 and x 20 give gx 2 and fx 2/9, so along x the value is 7/9 of grid column 2
    // and 2/9 of column 3.
    const uint32_t gx = x / cell;
    const uint32_t gy = y / cell;
    const double fx = static_cast<double>(x % cell) / cell;
    const double fy = static_cast<double>(y % cell) / cell;
    // Seed 0 fixes the grid across frames, so the texture does not flicker from frame to frame.
    auto at = [](uint32_t i, uint32_t j) { return unit(pixelHash(i, j, 0, 3)) - 0.5; };
    const double top = at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx;
    const double bottom = at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

}  // namespace

DepthSensorDefects::DepthSensorDefects(uint32_t width, uint32_t height, Settings settings)
    : width_(width), height_(height), settings_(settings) {}

// The weights sum to 1, so the result stays within textureMm times [-0.5, 0.5], textureMm peak to
// peak.
double DepthSensorDefects::texture(uint32_t x, uint32_t y) const {
    // Two scales of relief, as on fabric or plaster.
    return settings_.textureMm * (0.7 * valueNoise(x, y, 9) + 0.3 * valueNoise(x, y, 3));
}

bool DepthSensorDefects::edgeAt(const std::vector<uint16_t>& clean, uint32_t x, uint32_t y) const {
    const uint32_t z = clean[static_cast<size_t>(y) * width_ + x];
    if (z == 0) return false;
    // Example: at 1000 mm the limit is 30 mm; at 200 mm, 0.03 * 200 = 6 falls under the 8 mm
    // floor. A neighbour with no depth always counts as a step.
    const double limit = std::max(8.0, settings_.edgeJump * z);
    auto step = [&](uint32_t nx, uint32_t ny) {
        const uint32_t n = clean[static_cast<size_t>(ny) * width_ + nx];
        return n == 0 || std::fabs(static_cast<double>(n) - z) > limit;
    };
    // Neighbours outside the image are skipped, so border pixels are judged only on the neighbours
    // that exist.
    return (x > 0 && step(x - 1, y)) || (x + 1 < width_ && step(x + 1, y)) || (y > 0 && step(x, y - 1)) ||
           (y + 1 < height_ && step(x, y + 1));
}

std::vector<uint8_t> DepthSensorDefects::invalidMask(const std::vector<uint16_t>& clean, uint32_t seed) const {
    std::vector<uint8_t> mask(clean.size(), 0);
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x) {
            const size_t i = static_cast<size_t>(y) * width_ + x;
            const uint64_t h = pixelHash(x, y, seed, 4);
            if (edgeAt(clean, x, y)) {
                // The edge pixel is lost, and a ragged one- to three-pixel band beside it.
                mask[i] = 1;
                // h % 3 adds 0 to 2 pixels right of the edge; the x + k < width_ check keeps the
                // band from wrapping into the next row.
                const uint32_t reach = static_cast<uint32_t>(h % 3);
                for (uint32_t k = 1; k <= reach && x + k < width_; ++k) mask[i + k] = 1;
            } else if (unit(h) < settings_.dropout) {
                mask[i] = 1;
            }
        }
    }
    return mask;
}

std::vector<uint16_t> DepthSensorDefects::apply(const std::vector<uint16_t>& clean, uint32_t seed) const {
    const std::vector<uint8_t> invalid = invalidMask(clean, seed);
    std::vector<uint16_t> out(clean.size(), 0);
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x) {
            const size_t i = static_cast<size_t>(y) * width_ + x;
            // Pixels with no clean depth or marked invalid stay 0 in the output.
            if (clean[i] == 0 || invalid[i] != 0) continue;
            const double metres = clean[i] / 1000.0;
            // Example: at 2000 mm, sigma is 1.5 * 2 * 2 = 6 mm.
            const double sigma = settings_.sigmaAt1m * metres * metres;
            const double z = clean[i] + texture(x, y) + sigma * gaussian(x, y, seed);
            // Clamping to at least 1 keeps a valid pixel from turning into 0, which means no
            // depth, and the upper bound stops values wrapping past uint16.
            out[i] = static_cast<uint16_t>(std::clamp(std::lround(z), 1L, 65535L));
        }
    }
    return out;
}

}  // namespace zv::sim
