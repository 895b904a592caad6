// Text drawn into RGB pictures with a built-in 5x7 font (and a row for descenders), so that the
// live view needs no font library: lower-case letters (upper case is drawn as lower case), digits
// and common marks.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "PngEncoder.h"

namespace zvctl {

class BitmapText {
public:
    using Colour = std::array<uint8_t, 3>;
    static constexpr uint32_t kGlyphWidth = 5;
    static constexpr uint32_t kGlyphHeight = 8;  // seven rows and one for descenders
    static constexpr uint32_t kAdvance = 6;  // glyph and one column of space

    // Draws text with its top-left corner at (x, y), each font cell scale x scale pixels; what
    // falls outside the picture is left out. Characters the font lacks are drawn as '?'.
    static void draw(Image& image, uint32_t x, uint32_t y, const std::string& text, uint32_t scale, Colour colour);
    // The width the text takes at that scale.
    static uint32_t width(const std::string& text, uint32_t scale);
    // Rows of a glyph, the leftmost column in bit 4.
    static std::array<uint8_t, kGlyphHeight> glyph(char c);
};

}  // namespace zvctl
