// What the raw frame parsers read from the camera side, handed in by whoever registers them.
#pragma once

#include <cstdint>
#include <functional>

#include "encoding/FrameRateGovernor.h"

struct ParserEnvironment {
    // The current camera device; empty when none is attached.
    FrameRateGovernor::DeviceSource devices;
    // The RLE compression parameters in the order of property 1066; left as is when empty.
    std::function<void(int32_t out[5])> rleValues;
};
