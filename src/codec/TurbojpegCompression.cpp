// TurboJPEG wrapper: handle set-up, grey/colour compression and decompression.
#include "codec/TurbojpegCompression.h"

#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>

// The three sizes are fixed for the object's life: compress reads every source as mWidth by
// mHeight, and decompress scales its result by mPixelSize rather than by the size of the requested
// pixel format.
TurbojpegCompression::TurbojpegCompression(int width, int height, int pixelSize)
    : mWidth(width), mHeight(height), mPixelSize(pixelSize) {}

// Prints the wrapper's own fixed number, 0.0.1, not the TurboJPEG library's version.
void TurbojpegCompression::get_version() { std::printf("Turbojpeg wrapper version is v%d.%d.%d\n", 0, 0, 1); }

int TurbojpegCompression::tryInit(void*& compressHandle, void*& decompressHandle) {
    compressHandle = tjInitCompress();
    if (compressHandle == nullptr) {
        std::printf("Turbojpeg initialization compression failed\n");
        return -1;
    }
    // The compress handle is created first, so a failure here must destroy it and null the
    // reference; otherwise the caller would hold a live handle from a call that returned -1.
    decompressHandle = tjInitDecompress();
    if (decompressHandle == nullptr) {
        std::printf("Turbojpeg initialization decompression failed\n");
        tjDestroy(compressHandle);
        compressHandle = nullptr;
        return -1;
    }
    return 0;
}

void TurbojpegCompression::init(void*& compressHandle, void*& decompressHandle) {
    if (tryInit(compressHandle, decompressHandle) != 0) std::exit(-1);
}

void TurbojpegCompression::release(void*& compressHandle, void*& decompressHandle) {
    // Each handle is checked on its own and both are nulled afterwards, so a partly filled pair
    // can be released and a second call does nothing.
    if (compressHandle != nullptr) tjDestroy(compressHandle);
    if (decompressHandle != nullptr) tjDestroy(decompressHandle);
    compressHandle = nullptr;
    decompressHandle = nullptr;
}

// A grey image is its own luminance plane: handed over as a plane it goes to the DCT as it is,
// where the pixel path first copies every row through the colour converter and the downsampler.
// The library writes the same bytes either way, at about half the time for the IR stream's frames.
int TurbojpegCompression::compress(void*& handle, const unsigned char* source, int quality, unsigned char** jpegBuf,
                                   unsigned long* jpegSize, int subsampling, int pixelFormat, int flags) {
    int rc = 0;
    // The plane path needs both grey settings; a grey pixel format with any other subsampling
    // still goes through tjCompress2.
    if (pixelFormat == TJPF_GRAY && subsampling == TJSAMP_GRAY) {
        const unsigned char* planes[3] = {source, nullptr, nullptr};
        // A stride of mWidth means tightly packed rows of one byte per pixel, e.g. 640x480 reads
        // 640 bytes per row, 307200 in all.
        const int strides[3] = {mWidth, 0, 0};
        rc = tjCompressFromYUVPlanes(handle, planes, mWidth, strides, mHeight, TJSAMP_GRAY, jpegBuf, jpegSize, quality,
                                     flags);
    } else {
        // Pitch 0 lets TurboJPEG take each row as mWidth times the pixel size of pixelFormat.
        rc = tjCompress2(handle, source, mWidth, 0, mHeight, pixelFormat, jpegBuf, jpegSize, subsampling, quality,
                         flags);
    }
    if (rc != 0) {
        std::printf("Turbojpeg compression failed\n");
        return -1;
    }
    return 0;
}

int TurbojpegCompression::mcompress(void*& handle, const unsigned char* source, int quality, unsigned char** jpegBuf,
                                    unsigned long* jpegSize, int subsampling, int pixelFormat, int flags) {
    if (compress(handle, source, quality, jpegBuf, jpegSize, subsampling, pixelFormat, flags) != 0) std::exit(-1);
    return 0;
}

int TurbojpegCompression::decompress(void*& handle, const unsigned char* jpeg, unsigned long jpegSize,
                                     unsigned char* destination, int pixelFormat, int flags) {
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    // The output size comes from the JPEG header, not from mWidth and mHeight, so destination must
    // fit the image as it was encoded.
    if (tjDecompressHeader3(handle, jpeg, jpegSize, &width, &height, &subsampling, &colorspace) != 0) {
        std::printf("Turbojpeg parse header failed\n");
        return -1;
    }
    if (tjDecompress2(handle, jpeg, jpegSize, destination, width, 0, height, pixelFormat, flags) != 0) {
        std::printf("Turbojpeg decompression failed\n");
        return -1;
    }
    // For example, a 640x480 image with mPixelSize 3 returns 921600.
    return width * height * mPixelSize;
}

int TurbojpegCompression::mdecompress(void*& handle, const unsigned char* jpeg, unsigned long jpegSize,
                                      unsigned char* destination, int pixelFormat, int flags, int& decodedSize) {
    // decodedSize is written only on success, and then equals the returned size.
    const int size = decompress(handle, jpeg, jpegSize, destination, pixelFormat, flags);
    if (size < 0) std::exit(-1);
    decodedSize = size;
    return size;
}
