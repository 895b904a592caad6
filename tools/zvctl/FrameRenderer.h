// Turns a decoded frame into a picture a person can look at: grey for 8-bit and IR, a colour map
// with a legend of the range in millimetres for depth.
#pragma once

#include <cstdint>
#include <string>

#include "PngEncoder.h"
#include "codec/RawFrameDecoder.h"

namespace zvctl {

struct Rendered {
    Image image;
    bool depth = false;
    uint16_t nearMm = 0;  // depth range of the valid (non-zero) pixels
    uint16_t farMm = 0;
};

class FrameRenderer {
public:
    // False when the pixels are neither 8 nor 16 bits for the frame's size.
    static bool render(const DecodedRawFrame& frame, bool depth, Rendered& out);

private:
    static void renderDepth(const DecodedRawFrame& frame, Rendered& out);
    static void renderGrey16(const DecodedRawFrame& frame, Rendered& out);
    static void drawLegend(Rendered& out);
    static void drawText(Image& image, uint32_t x, uint32_t y, const std::string& text);
};

}  // namespace zvctl
