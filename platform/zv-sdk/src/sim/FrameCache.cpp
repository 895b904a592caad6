// Process-wide cache of precomputed frame payloads, so a profile is rendered once however often it starts.
#include "sim/FrameCache.h"

namespace zv::sim {

std::mutex FrameCache::mutex_;
std::map<FrameCache::Key, std::shared_ptr<FrameCache::Entry>> FrameCache::entries_;

std::shared_ptr<const FrameSet> FrameCache::get(ZVSensorType sensor, const VideoProfileDesc& profile) {
    // All IR kinds render the same pattern, so they share payloads.
    const int kind = (sensor == ZV_SENSOR_IR_LEFT || sensor == ZV_SENSOR_IR_RIGHT) ? ZV_SENSOR_IR : sensor;
    const Key key{kind, profile.format, profile.width, profile.height, profile.format == ZV_FMT_H264 ? profile.fps : 0};
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& slot = entries_[key];
        if (!slot) {
            slot = std::make_shared<Entry>();
        }
        entry = slot;
    }
    std::call_once(entry->once, [&] {
        entry->frames = std::make_shared<const FrameSet>(FrameGenerator::generate(static_cast<ZVSensorType>(kind), profile));
    });
    return entry->frames;
}

}  // namespace zv::sim
