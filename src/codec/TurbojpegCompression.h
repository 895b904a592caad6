// Thin wrapper over TurboJPEG, bound to one image size; the caller owns the library handles.
#pragma once

class TurbojpegCompression {
public:
    TurbojpegCompression(int width, int height, int pixelSize);

    void get_version();

    // Creates both handles; a failure ends the process with status -1.
    void init(void*& compressHandle, void*& decompressHandle);
    // Same, without ending the process: prints the same message and returns -1, leaving no handle.
    int tryInit(void*& compressHandle, void*& decompressHandle);
    void release(void*& compressHandle, void*& decompressHandle);

    // Compresses width x height pixels of source. Returns 0, or -1 after printing the failure.
    int compress(void*& handle, const unsigned char* source, int quality, unsigned char** jpegBuf,
                 unsigned long* jpegSize, int subsampling, int pixelFormat, int flags);
    // As compress, but a failure ends the process with status -1.
    int mcompress(void*& handle, const unsigned char* source, int quality, unsigned char** jpegBuf,
                  unsigned long* jpegSize, int subsampling, int pixelFormat, int flags);

    // Decodes with the JPEG's own size; returns its width x height x pixel size, or -1.
    int decompress(void*& handle, const unsigned char* jpeg, unsigned long jpegSize, unsigned char* destination,
                   int pixelFormat, int flags);
    // As decompress, but a failure ends the process with status -1.
    int mdecompress(void*& handle, const unsigned char* jpeg, unsigned long jpegSize, unsigned char* destination,
                    int pixelFormat, int flags, int& decodedSize);

private:
    int mWidth;
    int mHeight;
    int mPixelSize;
};
