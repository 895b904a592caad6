// Synthetic 8-bit images and an independent model of the mid-value RLE rules for the codec tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace testimg {

using Bytes = std::vector<uint8_t>;

// Smooth dark background with bright speckle dots, as a structured-light IR camera sees it.
inline Bytes irDots(int width, int height, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes img(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            img[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(20 + (x + y) / 64 % 40);
        }
    }
    std::uniform_int_distribution<int> px(0, width - 1), py(0, height - 1), bright(120, 255);
    const int dots = width * height / 40;
    for (int i = 0; i < dots; ++i) {
        const int cx = px(rng), cy = py(rng), v = bright(rng);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = cx + dx, y = cy + dy;
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                const int fall = (dx != 0) + (dy != 0);
                img[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v >> fall);
            }
        }
    }
    return img;
}

inline Bytes gradient(size_t n, int stepEvery) {
    Bytes img(n);
    for (size_t i = 0; i < n; ++i) img[i] = static_cast<uint8_t>(i / static_cast<size_t>(stepEvery));
    return img;
}

inline Bytes noise(size_t n, uint32_t seed, int amplitude, int base) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    Bytes img(n);
    for (auto& b : img) b = static_cast<uint8_t>(std::clamp(base + d(rng), 0, 255));
    return img;
}

inline Bytes flat(size_t n, uint8_t value) { return Bytes(n, value); }

struct Rules {
    int low = 40, high = 60, dark = 4, middle = 6, bright = 9;
};

// The image a decoder must produce: every maximal sequence of smooth blocks takes the level of its
// first block, everything else is kept. Written directly from the rules, without the codec's code.
inline Bytes midValueImage(const Bytes& src, const Rules& r) {
    const size_t n = src.size();
    auto level = [&](size_t b) {
        auto mx = [&](size_t s) { return std::max({src[s], src[s + 1], src[s + 2], src[s + 3]}); };
        return std::min(mx(b), mx(b + 4));
    };
    auto smooth = [&](size_t b) {
        const int l = level(b);
        const int tol = (l <= r.low ? r.dark : l <= r.high ? r.middle : r.bright) & 0xFF;
        for (size_t k = 0; k < 8; ++k) {
            const int next = (b + k + 1 < n) ? src[b + k + 1] : src[b + 7];
            if (std::abs(next - src[b + k]) > tol) return false;
        }
        return true;
    };
    Bytes out = src;
    bool inRun = false;
    uint8_t value = 0;
    for (size_t b = 0; b + 8 <= n; b += 8) {
        if (!smooth(b)) {
            inRun = false;
            continue;
        }
        if (!inRun) value = level(b);
        inRun = true;
        std::fill(out.begin() + static_cast<long>(b), out.begin() + static_cast<long>(b + 8), value);
    }
    return out;
}

}  // namespace testimg
