// Which RTSP sessions a camera stream profile yields, by stream kind, format and product id.
#pragma once

#include <string>
#include <vector>

#include "zv/ZvTypes.h"

struct StreamVariant {
    const char* format;
    const char* codec;
    bool h264;
};

// The session variants of one profile format for a stream kind ("color", "depth", "ir", "ir_l",
// "ir_r"), in announcement order; empty when the format has no rule for the kind.
std::vector<StreamVariant> streamVariantsFor(const std::string& kind, ZVFormat format, int productId);
// Whether the camera with this product id sends its infrared Y8 profiles RLE-coded too (the
// cameras of one line, by either product id the line goes by).
bool carriesInfraredRle(int productId);
