// Process-wide cache of precomputed frame payloads, so a profile is rendered once however often it starts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "sim/FrameGenerator.h"

namespace zv::sim {

class FrameCache {
public:
    // Renders on the first call for a (sensor kind, profile); concurrent callers of the same key wait for it.
    static std::shared_ptr<const FrameSet> get(ZVSensorType sensor, const VideoProfileDesc& profile);

private:
    struct Entry {
        std::once_flag once;
        std::shared_ptr<const FrameSet> frames;
    };
    using Key = std::tuple<int, int, uint32_t, uint32_t, uint32_t>;

    static std::mutex mutex_;
    static std::map<Key, std::shared_ptr<Entry>> entries_;
};

}  // namespace zv::sim
