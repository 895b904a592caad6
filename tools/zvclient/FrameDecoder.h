// Turns the box's raw-frame packets (header, IR extension, payload) into frames with pixels: RLE,
// grey JPEG and lossless depth decoded, the rest as sent; decodes colour JPEG pixels into RGB.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zvclient/StreamFrame.h"

namespace zvclient {

class FrameDecoder {
public:
    // Largest decoded image accepted, in pixels (no camera mode comes near it).
    static constexpr uint64_t kMaxPixels = 16777216;

    // The payload of a stream from its name ("depth/640_400_30_y16", "ir/640_400_30_rle"): IR RLE,
    // IR JPEG and lossless depth are decoded; H.264 is handed over as access units; the rest as
    // sent.
    static StreamPayload payloadFor(const std::string& streamName);

    // payload: how the packets' pixels are coded (H264 packets are not raw frames: nothing decodes).
    explicit FrameDecoder(StreamPayload payload);
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // One packet as the stream carries it. Packets come from the network, so every length is
    // checked: false for a packet that is malformed, truncated or whose pixels do not decode.
    bool decode(std::span<const uint8_t> packet, StreamFrame& out);
    // A colour JPEG frame's pixels (as a Raw colour stream hands them over) as 8-bit RGB, row by
    // row; false when they do not decode or exceed kMaxPixels.
    bool decodeColourJpeg(std::span<const uint8_t> jpeg, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb);

private:
    class Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace zvclient
