// Compresses the simulator's rendered images into real JPEG with libjpeg-turbo.
#pragma once

#include <cstdint>
#include <vector>

namespace zv::sim {

class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // rgb: width*height*3 bytes; 4:2:0 chroma.
    std::vector<uint8_t> encodeRgb(const std::vector<uint8_t>& rgb, int width, int height, int quality);
    // grey: width*height bytes; a single-component JPEG.
    std::vector<uint8_t> encodeGrey(const std::vector<uint8_t>& grey, int width, int height, int quality);

private:
    std::vector<uint8_t> encode(const uint8_t* pixels, int width, int height, int pixelFormat, int subsampling,
                                int quality);

    void* handle_;
};

}  // namespace zv::sim
