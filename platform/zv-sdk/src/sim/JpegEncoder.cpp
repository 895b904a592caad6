// Compresses the simulator's rendered images into real JPEG with libjpeg-turbo.
#include "sim/JpegEncoder.h"

#include <turbojpeg.h>

#include <stdexcept>
#include <string>

namespace zv::sim {

// One compressor handle serves every image this encoder makes. Construction throws if the handle
// cannot be created.
JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {
    if (handle_ == nullptr) {
        throw std::runtime_error("tjInitCompress failed");
    }
}

JpegEncoder::~JpegEncoder() { tjDestroy(handle_); }

std::vector<uint8_t> JpegEncoder::encodeRgb(const std::vector<uint8_t>& rgb, int width, int height, int quality) {
    return encode(rgb.data(), width, height, TJPF_RGB, TJSAMP_420, quality);
}

std::vector<uint8_t> JpegEncoder::encodeGrey(const std::vector<uint8_t>& grey, int width, int height, int quality) {
    return encode(grey.data(), width, height, TJPF_GRAY, TJSAMP_GRAY, quality);
}

std::vector<uint8_t> JpegEncoder::encode(const uint8_t* pixels, int width, int height, int pixelFormat,
                                         int subsampling, int quality) {
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // A pitch of 0 lets TurboJPEG derive the row length from width and pixel format. A null output
    // with size 0 has the library allocate the buffer. TJFLAG_FASTDCT favours speed over DCT
    // accuracy.
    const int rc = tjCompress2(handle_, pixels, width, 0, height, pixelFormat, &out, &outSize, subsampling, quality,
                               TJFLAG_FASTDCT);
    if (rc != 0) {
        // The library buffer is freed before the error is thrown.
        tjFree(out);
        throw std::runtime_error(std::string("tjCompress2 failed: ") + tjGetErrorStr2(handle_));
    }
    // The bytes are copied into a vector the caller owns, and the library buffer is then released.
    std::vector<uint8_t> jpeg(out, out + outSize);
    tjFree(out);
    return jpeg;
}

}  // namespace zv::sim
