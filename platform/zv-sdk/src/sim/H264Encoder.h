// Encodes the simulator's color images into real H.264 Annex B with OpenH264.
#pragma once

#include <cstdint>
#include <vector>

class ISVCEncoder;

namespace zv::sim {

class H264Encoder {
public:
    // One spatial and temporal layer, one slice per picture, no encoder threads: every key frame
    // comes out as start code + SPS, start code + PPS, start code + IDR slice.
    H264Encoder(int width, int height, int fps, int keyFrameInterval);
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // yuv: an I420 picture of width*height*3/2 bytes. Returns the Annex B access unit.
    std::vector<uint8_t> encodeI420(const std::vector<uint8_t>& yuv);

private:

    ISVCEncoder* encoder_ = nullptr;
    int width_;
    int height_;
    int64_t frameIndex_ = 0;
    int fps_;
};

}  // namespace zv::sim
