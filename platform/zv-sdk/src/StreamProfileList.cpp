// A sensor's stream profiles and the exact-match lookup of a video profile.
#include "zv/StreamProfile.hpp"

#include <string>

#include "sim/ErrorThrower.h"

namespace zv {

std::shared_ptr<StreamProfile> StreamProfileList::getProfile(uint32_t index) const {
    // An index at or past the end throws an invalid-value error naming the index.
    if (index >= profiles_.size()) {
        sim::ErrorThrower::invalid("StreamProfileList::getProfile", "index=" + std::to_string(index),
                                   "profile index out of range");
    }
    return profiles_[index];
}

std::shared_ptr<VideoStreamProfile> StreamProfileList::getVideoStreamProfile(int width, int height, ZVFormat format,
                                                                             int fps) const {
    // Returns the first profile in list order that matches all four values exactly; non-video
    // profiles are skipped, and no match gives nullptr rather than an error.
    for (const auto& profile : profiles_) {
        auto video = profile->as<VideoStreamProfile>();
        // Sizes and rate are cast to int before comparing, so a negative width, height or fps
        // argument matches nothing.
        if (video && video->format() == format && static_cast<int>(video->width()) == width &&
            static_cast<int>(video->height()) == height && static_cast<int>(video->fps()) == fps) {
            return video;
        }
    }
    return nullptr;
}

}  // namespace zv
