// Stream profiles a sensor offers: video (size, rate, format) and IMU (range, sample rate).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zv/ZvTypes.h"

namespace zv {

// Base of every profile: type and format say which kind it is, and is/as reach the concrete class;
// as() needs the profile to be owned by a shared_ptr.
class StreamProfile : public std::enable_shared_from_this<StreamProfile> {
public:
    StreamProfile(ZVStreamType type, ZVFormat format) : type_(type), format_(format) {}
    virtual ~StreamProfile() = default;

    ZVFormat format() const { return format_; }
    ZVStreamType type() const { return type_; }

    // Dynamic type tests; e.g. as<VideoStreamProfile>() on an accel profile returns an empty
    // pointer rather than throwing.
    template <typename T>
    bool is() {
        return dynamic_cast<T*>(this) != nullptr;
    }
    template <typename T>
    std::shared_ptr<T> as() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }

private:
    ZVStreamType type_;
    ZVFormat format_;
};

class VideoStreamProfile : public StreamProfile {
public:
    // Video profiles take their type from the caller, while the accel and gyro profiles fix theirs
    // (ZV_STREAM_ACCEL with ZV_FMT_ACCEL, and the gyro pair).
    VideoStreamProfile(ZVStreamType type, ZVFormat format, uint32_t width, uint32_t height, uint32_t fps)
        : StreamProfile(type, format), width_(width), height_(height), fps_(fps) {}

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t fps() const { return fps_; }

private:
    uint32_t width_;
    uint32_t height_;
    uint32_t fps_;
};

class AccelStreamProfile : public StreamProfile {
public:
    // Accel and gyro profiles have the same shape but are separate classes, so as<> tells them
    // apart.
    AccelStreamProfile(uint32_t fullScaleRange, uint32_t sampleRate)
        : StreamProfile(ZV_STREAM_ACCEL, ZV_FMT_ACCEL), range_(fullScaleRange), rate_(sampleRate) {}

    uint32_t fullScaleRange() const { return range_; }
    uint32_t sampleRate() const { return rate_; }

private:
    uint32_t range_;
    uint32_t rate_;
};

class GyroStreamProfile : public StreamProfile {
public:
    GyroStreamProfile(uint32_t fullScaleRange, uint32_t sampleRate)
        : StreamProfile(ZV_STREAM_GYRO, ZV_FMT_GYRO), range_(fullScaleRange), rate_(sampleRate) {}

    uint32_t fullScaleRange() const { return range_; }
    uint32_t sampleRate() const { return rate_; }

private:
    uint32_t range_;
    uint32_t rate_;
};

// Holds the profiles in the order given; count and getProfile index that order.
class StreamProfileList {
public:
    explicit StreamProfileList(std::vector<std::shared_ptr<StreamProfile>> profiles) : profiles_(std::move(profiles)) {}

    uint32_t count() const { return static_cast<uint32_t>(profiles_.size()); }
    // Throws zv::Error (invalid value) for an index out of range.
    std::shared_ptr<StreamProfile> getProfile(uint32_t index) const;
    // Empty when no video profile matches all four values exactly.
    std::shared_ptr<VideoStreamProfile> getVideoStreamProfile(int width, int height, ZVFormat format, int fps) const;

private:
    std::vector<std::shared_ptr<StreamProfile>> profiles_;
};

}  // namespace zv
