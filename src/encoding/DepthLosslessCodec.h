// Lossless coder of 16-bit depth frames: zero runs, neighbour prediction, adaptive Rice residuals.
#pragma once

#include <cstddef>
#include <cstdint>

// Payload layout (all the README's "ldc" section describes it byte by byte):
//   bytes 0..2  "LDC"
//   byte  3     mode: 1 = coded bit stream follows, 0 = the raw little-endian Y16 frame follows
//   then        mode 1: the bit stream; mode 0: width x height x 2 bytes
// The encoder falls back to mode 0 when coding would not make the frame smaller, so a payload is
// never larger than the raw frame plus 4 bytes.
//
// The class holds no state between frames; an instance is bound to one image size.
class DepthLosslessCodec {
public:
    enum class Mode : uint8_t { Raw = 0, Coded = 1 };
    static constexpr size_t kPreamble = 4;
    // Largest residual prefix before the escape (raw 16-bit residual) takes over.
    static constexpr int kEscapeZeros = 20;

    // Prediction and Rice adaptation. Stream is what the "ldc" stream carries; the others are the
    // alternatives the benchmark compares it with, each decodable only by an instance of the same
    // model: MeanOfTwo predicts from left and up only, Left from the left pixel only (as RVL), and
    // DepthContexts keeps one Rice state per quarter octave of the predicted depth.
    enum class Model { Stream, MeanOfTwo, Left, DepthContexts };

    explicit DepthLosslessCodec(uint32_t width, uint32_t height, Model model = Model::Stream);

    // Bytes an encoder output buffer needs for any frame of this size.
    size_t maxEncodedSize() const;
    // Encodes the width x height little-endian Y16 pixels at src (which must hold all of them)
    // into dst; returns the payload length, or 0 when dst is smaller than maxEncodedSize().
    size_t encode(const uint8_t* src, uint8_t* dst, size_t capacity) const;
    // Decodes a payload of `size` bytes into width x height x 2 bytes at dst. Every read is checked
    // against size: false for a payload that is damaged, truncated or carries trailing bits.
    bool decode(const uint8_t* src, size_t size, uint8_t* dst) const;

    uint32_t width() const { return mWidth; }
    uint32_t height() const { return mHeight; }

private:
    size_t encodeBits(const uint8_t* src, uint8_t* dst, size_t capacity) const;
    bool decodeBits(const uint8_t* src, size_t size, uint8_t* dst) const;

    uint32_t mWidth;
    uint32_t mHeight;
    size_t mPixels;
    Model mModel;
};
