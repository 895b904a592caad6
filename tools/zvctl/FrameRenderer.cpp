// Turns a decoded frame into a picture a person can look at: grey for 8-bit and IR, a colour map
// with a legend of the range in millimetres for depth.
#include "FrameRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zvctl {

namespace {

constexpr uint32_t kScale = 2;           // legend glyphs are 3x5 cells drawn 2x
constexpr uint32_t kLegendHeight = 16;   // rows at the bottom of a depth picture
// Narrower pictures get no legend; at 160 px, two seven-character labels such as "65535mm" and
// their margins still leave the ramp a positive width.
constexpr uint32_t kLegendMinWidth = 160;

// 3x5 glyphs for digits, 'm' and ' '; each row is three bits, the left one highest.
std::array<uint8_t, 5> glyph(char c) {
    static const std::array<std::array<uint8_t, 5>, 10> digits{{{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7},
                                                                 {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
                                                                 {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7},
                                                                 {7, 5, 7, 1, 7}}};
    if (c >= '0' && c <= '9') return digits[static_cast<size_t>(c - '0')];
    if (c == 'm') return {0, 0, 7, 7, 5};
    // Any other character, ' ' included, draws nothing but still takes one glyph width in
    // drawText.
    return {0, 0, 0, 0, 0};
}

// A blue (near) to red (far) colour map.
std::array<uint8_t, 3> colour(double t) {
    // Each channel is a triangle over 4t peaking at its centre: t=0 lights only blue (about 127),
    // t=0.5 gives full green with red and blue near 127, and t=1 lights only red (about 127).
    const auto part = [t](double centre) {
        return static_cast<uint8_t>(std::clamp(1.5 - std::fabs(4.0 * t - centre), 0.0, 1.0) * 255.0);
    };
    return {part(3.0), part(2.0), part(1.0)};
}

uint16_t sample16(const zvclient::StreamFrame& frame, size_t i) {
    // Samples are little-endian: the low byte comes first.
    return static_cast<uint16_t>(frame.pixels[2 * i] | (frame.pixels[2 * i + 1] << 8));
}

}  // namespace

// Picks the path by buffer size: width*height bytes are taken as 8-bit and copied unchanged, twice
// that as 16-bit and mapped to colour or grey; any other size, or a zero-sized frame, returns
// false with only the dimensions set.
bool FrameRenderer::render(const zvclient::StreamFrame& frame, bool depth, Rendered& out) {
    const size_t count = size_t{frame.width} * frame.height;
    // out is reset first, so no pixels or depth range from a previous call survive.
    out = Rendered{};
    out.image.width = frame.width;
    out.image.height = frame.height;
    if (count == 0) return false;
    if (frame.pixels.size() == count) {
        out.image.pixels = frame.pixels;
        return true;
    }
    if (frame.pixels.size() != 2 * count) return false;
    if (depth) {
        renderDepth(frame, out);
    } else {
        renderGrey16(frame, out);
    }
    return true;
}

void FrameRenderer::renderDepth(const zvclient::StreamFrame& frame, Rendered& out) {
    const size_t count = size_t{frame.width} * frame.height;
    // Zero means no measurement and is left out of the range; starting at the opposite extremes
    // lets the first non-zero sample set both ends.
    uint16_t nearMm = 0xFFFF, farMm = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t d = sample16(frame, i);
        if (d != 0) {
            nearMm = std::min(nearMm, d);
            farMm = std::max(farMm, d);
        }
    }
    out.depth = true;
    // When every sample is zero, farMm stays 0 and nearMm is reported as 0 rather than 0xFFFF.
    out.nearMm = farMm == 0 ? 0 : nearMm;
    out.farMm = farMm;
    out.image.channels = 3;
    out.image.pixels.assign(count * 3, 0);  // no depth stays black
    // span is at least 1, so a flat scene does not divide by zero; with near 500 and far 1500,
    // span is 1000 and a 1000 mm pixel maps to t=0.5.
    const double span = std::max(1, farMm - out.nearMm);
    for (size_t i = 0; i < count; ++i) {
        const uint16_t d = sample16(frame, i);
        if (d == 0) continue;
        const auto c = colour((d - out.nearMm) / span);
        std::memcpy(&out.image.pixels[3 * i], c.data(), 3);
    }
    drawLegend(out);
}

void FrameRenderer::renderGrey16(const zvclient::StreamFrame& frame, Rendered& out) {
    const size_t count = size_t{frame.width} * frame.height;
    // Unlike depth, zeros count toward the range here.
    uint16_t low = 0xFFFF, high = 0;
    for (size_t i = 0; i < count; ++i) {
        low = std::min(low, sample16(frame, i));
        high = std::max(high, sample16(frame, i));
    }
    // Stretches the frame's own min..max to 0..255: with low 100 and high 1100, a sample of 600
    // gives 500*255/1000 = 127.5, truncated to 127; a flat frame comes out all 0.
    const double span = std::max(1, high - low);
    out.image.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
        out.image.pixels[i] = static_cast<uint8_t>((sample16(frame, i) - low) * 255.0 / span);
    }
}

// A strip over the bottom rows: near value, the colour ramp, far value, both in mm.
void FrameRenderer::drawLegend(Rendered& out) {
    Image& image = out.image;
    // Needs at least 160 px of width and 64 rows, so the 16-row strip covers at most a quarter of
    // the picture.
    if (image.width < kLegendMinWidth || image.height < 4 * kLegendHeight) return;
    const uint32_t top = image.height - kLegendHeight;
    // Blackens the strip in place and hides the depth pixels under it; nearMm and farMm still
    // include those pixels.
    std::fill(image.pixels.begin() + size_t{top} * image.width * 3, image.pixels.end(), 0);
    const std::string nearText = std::to_string(out.nearMm) + "mm";
    const std::string farText = std::to_string(out.farMm) + "mm";
    // Each glyph takes 3 cells plus 1 cell of gap, drawn at kScale, which makes 8 px per
    // character.
    const uint32_t glyphWidth = 4 * kScale;
    drawText(image, 4, top + 3, nearText);
    // Right-aligned with a 4 px margin: at width 640, "1500mm" (6 chars, 48 px) starts at x=588.
    drawText(image, image.width - 4 - glyphWidth * static_cast<uint32_t>(farText.size()), top + 3, farText);
    // The ramp starts 8 px after the near label ends and stops 8 px before the far label begins.
    const uint32_t left = 12 + glyphWidth * static_cast<uint32_t>(nearText.size());
    const uint32_t right = image.width - 12 - glyphWidth * static_cast<uint32_t>(farText.size());
    for (uint32_t x = left; x < right; ++x) {
        // Dividing by right-left-1 gives the last column exactly t=1, so the ramp ends on the far
        // colour.
        const auto c = colour(static_cast<double>(x - left) / std::max(1u, right - left - 1));
        // Ramp rows are top+4..top+11, inside the 10 text rows that start at top+3.
        for (uint32_t y = top + 4; y < top + 12; ++y) std::memcpy(&image.pixels[(size_t{y} * image.width + x) * 3], c.data(), 3);
    }
}

void FrameRenderer::drawText(Image& image, uint32_t x, uint32_t y, const std::string& text) {
    for (size_t k = 0; k < text.size(); ++k) {
        const auto rows = glyph(text[k]);
        const uint32_t x0 = x + static_cast<uint32_t>(k) * 4 * kScale;
        for (uint32_t r = 0; r < 5 * kScale; ++r) {
            for (uint32_t c = 0; c < 3 * kScale; ++c) {
                // Row r/kScale of the glyph and bit 2-c/kScale pick the cell (the leftmost column
                // is the highest bit); each cell fills a kScale by kScale block.
                if ((rows[r / kScale] >> (2 - c / kScale) & 1) == 0) continue;
                const size_t at = (size_t{y + r} * image.width + x0 + c) * 3;
                // Writes that would pass the end of the pixel buffer are skipped.
                if (at + 2 < image.pixels.size()) std::memset(&image.pixels[at], 255, 3);
            }
        }
    }
}

}  // namespace zvctl
