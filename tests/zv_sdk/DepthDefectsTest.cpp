// The simulated camera's realistic depth: noise growing with distance squared, holes along depth
// edges, determinism per frame, and the clean scene unless ZV_SIM_DEPTH=sensor asks for defects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sim/DepthSensorDefects.h"
#include "sim/FrameGenerator.h"
#include "sim/SceneRenderer.h"

namespace {

using zv::sim::DepthSensorDefects;

// 20000 pixels give enough samples for the sigma tolerances below.
constexpr uint32_t kW = 200;
constexpr uint32_t kH = 100;

// Turns off texture and dropout, leaving distance noise and, as the edge test shows, holes at
// depth edges.
DepthSensorDefects::Settings noiseOnly() {
    DepthSensorDefects::Settings s;
    s.textureMm = 0;
    s.dropout = 0;
    return s;
}

// Standard deviation of the difference to the clean value over the valid pixels.
double noiseSigma(uint16_t mm) {
    const std::vector<uint16_t> clean(size_t{kW} * kH, mm);
    const std::vector<uint16_t> noisy = DepthSensorDefects(kW, kH, noiseOnly()).apply(clean, 7);
    double sum = 0;
    double sq = 0;
    for (uint16_t v : noisy) {
        const double d = static_cast<double>(v) - mm;
        sum += d;
        sq += d * d;
    }
    const double n = static_cast<double>(noisy.size());
    return std::sqrt(sq / n - (sum / n) * (sum / n));
}

// At 1000 mm sigma is 1.5; doubling the distance multiplies it by 4 (6.0), and tripling it
// multiplies it by 9 (13.5), so sigma = 1.5·(mm/1000)².
TEST(DepthSensorDefects, NoiseGrowsWithTheSquareOfTheDistance) {
    EXPECT_NEAR(noiseSigma(1000), 1.5, 0.15);
    EXPECT_NEAR(noiseSigma(2000), 6.0, 0.4);
    EXPECT_NEAR(noiseSigma(3000), 13.5, 0.9);
}

TEST(DepthSensorDefects, DepthEdgesLoseTheirPixelsAndFlatAreasKeepThem) {
    // A near plane on the left half, a far one on the right.
    std::vector<uint16_t> clean(size_t{kW} * kH);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) clean[size_t{y} * kW + x] = x < kW / 2 ? 800 : 1600;
    }
    const std::vector<uint16_t> out = DepthSensorDefects(kW, kH, noiseOnly()).apply(clean, 3);
    // Columns 99 and 100, on either side of the 800/1600 step, must both be zero, while columns 10
    // and 190, far from the step, keep a value.
    for (uint32_t y = 0; y < kH; ++y) {
        EXPECT_EQ(out[size_t{y} * kW + kW / 2 - 1], 0) << y;
        EXPECT_EQ(out[size_t{y} * kW + kW / 2], 0) << y;
        EXPECT_NE(out[size_t{y} * kW + 10], 0) << y;
        EXPECT_NE(out[size_t{y} * kW + kW - 10], 0) << y;
    }
    // Holes stay holes.
    clean[size_t{50} * kW + 20] = 0;
    EXPECT_EQ(DepthSensorDefects(kW, kH, noiseOnly()).apply(clean, 3)[size_t{50} * kW + 20], 0);
}

TEST(DepthSensorDefects, SameSeedSameFrameOtherSeedOtherNoise) {
    zv::sim::SceneRenderer scene(kW, kH);
    const std::vector<uint16_t> clean = scene.depthMm(0.25);
    const DepthSensorDefects defects(kW, kH, DepthSensorDefects::Settings{});
    // apply is const and its output depends only on the input and the seed, here with default
    // Settings, so texture and dropout are included.
    EXPECT_EQ(defects.apply(clean, 1), defects.apply(clean, 1));
    EXPECT_NE(defects.apply(clean, 1), defects.apply(clean, 2));
}

class SimDepthMode : public testing::Test {
protected:
    // Clears the variable so later tests see the default clean mode even after a failed assertion.
    void TearDown() override { unsetenv("ZV_SIM_DEPTH"); }

    static std::vector<uint8_t> firstDepthFrame() {
        const zv::sim::VideoProfileDesc profile{ZV_FMT_Y16, kW, kH, 30};
        // Takes the first frame of the generated depth sequence as raw Y16 bytes.
        return *zv::sim::FrameGenerator::generate(ZV_SENSOR_DEPTH, profile).front();
    }
    static std::vector<uint8_t> cleanScene() {
        zv::sim::SceneRenderer scene(kW, kH);
        const std::vector<uint16_t> depth = scene.depthMm(0);
        std::vector<uint8_t> bytes(depth.size() * 2);
        // Copies the 16-bit depths in host byte order, so equality holds only if the generator
        // lays out Y16 the same way.
        std::memcpy(bytes.data(), depth.data(), bytes.size());
        return bytes;
    }
};

TEST_F(SimDepthMode, DefaultIsTheCleanSceneAndSensorModeAddsDefects) {
    unsetenv("ZV_SIM_DEPTH");
    EXPECT_EQ(firstDepthFrame(), cleanScene());
    setenv("ZV_SIM_DEPTH", "other", 1);
    // Any value other than "sensor" must leave the output clean.
    EXPECT_EQ(firstDepthFrame(), cleanScene()) << "only the documented value switches";
    setenv("ZV_SIM_DEPTH", "sensor", 1);
    const std::vector<uint8_t> sensor = firstDepthFrame();
    // The sizes are asserted equal first, so the inequality below comes from the defects and not
    // from the frame length.
    ASSERT_EQ(sensor.size(), cleanScene().size());
    EXPECT_NE(sensor, cleanScene());
}

}  // namespace
