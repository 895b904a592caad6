// Frames delivered by started sensors; IR frames also carry the line-scan light type.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zv/ZvTypes.h"

namespace zv {

// Frames must be owned by a shared_ptr: as() calls shared_from_this, which needs an owning
// shared_ptr to exist.
class Frame : public std::enable_shared_from_this<Frame> {
public:
    Frame(ZVFormat format, uint32_t width, uint32_t height, uint64_t timeStampMs, uint64_t index,
          std::shared_ptr<const std::vector<uint8_t>> payload);
    virtual ~Frame() = default;

    // Points into the shared payload and stays valid while this frame, or another holder of the
    // payload, lives.
    const uint8_t* data() const { return payload_->data(); }
    uint32_t dataSize() const { return static_cast<uint32_t>(payload_->size()); }
    uint64_t timeStamp() const { return timeStamp_; }
    uint64_t index() const { return index_; }
    ZVFormat format() const { return format_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // is and as test the dynamic type; e.g. as<IRFrame>() on a plain VideoFrame gives an empty
    // pointer, and on an IRFrame a pointer sharing ownership with this frame.
    template <typename T>
    bool is() {
        return dynamic_cast<T*>(this) != nullptr;
    }
    template <typename T>
    std::shared_ptr<T> as() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }

private:
    ZVFormat format_;
    uint32_t width_;
    uint32_t height_;
    uint64_t timeStamp_;
    uint64_t index_;
    // Shared so that precomputed frames are handed out without copying pixels.
    std::shared_ptr<const std::vector<uint8_t>> payload_;
};

class VideoFrame : public Frame {
public:
    using Frame::Frame;
};

// Only IR frames carry the light type, so reach it through is<IRFrame>() or as<IRFrame>().
class IRFrame : public VideoFrame {
public:
    IRFrame(ZVFormat format, uint32_t width, uint32_t height, uint64_t timeStampMs, uint64_t index,
            std::shared_ptr<const std::vector<uint8_t>> payload, int32_t lightType)
        : VideoFrame(format, width, height, timeStampMs, index, std::move(payload)), lightType_(lightType) {}

    int32_t getTrevlinLightType() const { return lightType_; }

private:
    int32_t lightType_;
};

}  // namespace zv
