// Camera models the simulator can attach: identity, sensors with their profiles, depth work modes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zv/ZvTypes.h"

namespace zv::sim {

struct VideoProfileDesc {
    ZVFormat format;
    uint32_t width;
    uint32_t height;
    uint32_t fps;
};

struct ImuProfileDesc {
    uint32_t fullScaleRange;
    uint32_t sampleRate;
};

struct SensorDesc {
    ZVSensorType type;
    std::vector<VideoProfileDesc> video;
    std::vector<ImuProfileDesc> imu;
};

struct SimModel {
    static constexpr int kVendorId = 0x2F5A;
    static constexpr int kBootProductId = 0x06A8;

    std::string key;  // the ZV_SIM_CAMERA name
    std::string name;
    int pid = 0;
    int vid = kVendorId;
    std::string serial;
    std::string firmware;
    bool bootMode = false;
    std::vector<SensorDesc> sensors;
    std::vector<std::string> depthModes;
    std::string currentDepthMode;

    // Empty for "none" and for unknown names.
    static std::optional<SimModel> byName(const std::string& key);
    static std::vector<std::string> names();
    // The model a boot-mode camera becomes once flashed with an image for this product id.
    static std::string modelForImage(int productId);
};

}  // namespace zv::sim
