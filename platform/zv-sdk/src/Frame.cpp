// Frames delivered by started sensors.
#include "zv/Frame.hpp"

namespace zv {

// A null payload is replaced by an empty vector, so payload_ is never null and a frame always has
// a readable, possibly empty, payload.
Frame::Frame(ZVFormat format, uint32_t width, uint32_t height, uint64_t timeStampMs, uint64_t index,
             std::shared_ptr<const std::vector<uint8_t>> payload)
    : format_(format), width_(width), height_(height), timeStamp_(timeStampMs), index_(index),
      payload_(payload ? std::move(payload) : std::make_shared<const std::vector<uint8_t>>()) {}

}  // namespace zv
