// Realistic 640x400 depth frames for the depth codec's tests and benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace realdepth {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 400;
// Debian's opencv-doc package: a real scene's ground-truth disparity (Middlebury "Aloe").
constexpr const char* kAloePath = "/usr/share/doc/opencv-doc/examples/data/aloeGT.png";

// One frame as the camera sends it: width x height little-endian Y16, millimetres, 0 = no depth.
using Frame = std::vector<uint8_t>;

// The simulated scene with a real sensor's defects, one motion cycle.
std::vector<Frame> simulatedSensorFrames();
// The Aloe scene as depth (median 1 m) with the same defects, `count` noise draws; empty when the
// file is absent (callers skip with one line).
std::vector<Frame> aloeFrames(int count);

}  // namespace realdepth
