// Lossy mid-value run-length codec for 8-bit single-channel images, in blocks of 8 bytes.
#pragma once

#include <cstdint>

#include "codec/RleBlockAnalysis.h"

// Stream format: 0x00 + 8 literal bytes; 0x01..0xFE count + value; 0xFF... long count + value;
// then the last (N mod 8) input bytes verbatim. No header: the decoder needs width and height.
// Not safe for concurrent use: the run search keeps its results in the instance.
class MidRleNeonCompression {
public:
    // How the block analysis of the encoders runs; every form produces the same bytes.
    enum class Kernel { Scalar, Neon, Sse2, Avx2 };

    MidRleNeonCompression(int width, int height, int third);

    void setThreshold(int low, int high);
    void setDiffThreshold(int dark, int middle, int bright);
    // Prints the version line; returns the print result.
    int getVersion();

    // Run search at cursor: returns the run length in bytes (multiple of 8, 0 when no run starts
    // here) and moves cursor past the run; sets the mid value and the tail flag.
    int _findMidValueNum(const unsigned char*& cursor, const unsigned char*& end);

    // Encoders: read width x height bytes of src, write at most 9 * (N / 8) + N % 8 bytes to dst.
    // len is not used: the image size alone decides how much is read.
    int compressBuffer(const unsigned char* src, int len, unsigned char* dst);
    void mcompressBuffer(const unsigned char* src, int len, unsigned char* dst, int& outLen, int& status);

    // Trusted decoder: dst has room for N bytes and src holds a complete stream for this size.
    int decompressBuffer(const unsigned char* src, int len, unsigned char* dst);
    // Checked decoder for data from outside: reads at most len bytes of src, writes at most N bytes;
    // status -1 (outLen unchanged) on a stream that is short or would produce more than N bytes.
    void mdecompressBuffer(const unsigned char* src, int len, unsigned char* dst, int& outLen, int& status);

    static bool kernelAvailable(Kernel kernel);
    // The fastest form this CPU has is chosen at construction; tests and benchmarks pick others.
    bool useKernel(Kernel kernel);
    Kernel kernel() const { return mKernel; }

    int midValue() const { return mMidValue; }
    bool tailFlag() const { return mTailFlag; }

private:
    // N as a 32-bit signed product; a product outside that range counts as an empty image.
    int32_t pixelCount() const;
    rle::LevelBands bands() const;
    // Shared by both encoders; false when the consumed-input guard trips.
    bool encode(const unsigned char* src, unsigned char* dst, int& written);
    bool encodeScalar(const unsigned char* src, int32_t n, unsigned char*& out);
    bool encodeAnalyzed(const unsigned char* src, int32_t n, unsigned char*& out);

    int32_t mWidth;
    int32_t mHeight;
    int32_t mThird;  // stored as given; nothing reads it
    int32_t mMidValue = 0;
    bool mTailFlag = false;
    int32_t mThresholdLow = 40;
    int32_t mThresholdHigh = 60;
    int32_t mDiffDark = 4;
    int32_t mDiffMiddle = 6;
    int32_t mDiffBright = 9;
    Kernel mKernel = Kernel::Scalar;
    rle::AnalyzeFn mAnalyze = nullptr;
};
