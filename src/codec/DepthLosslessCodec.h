// Lossless coder of 16-bit depth frames: zero runs, neighbour prediction, entropy-coded residuals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Payload layout (the README's "ldc" section describes it bit by bit):
//   bytes 0..2  "LDC"
//   byte  3     mode: 2 = Huffman-coded bit stream follows, 0 = the raw little-endian Y16 frame
//               follows (1 = Rice-coded, only the benchmark's alternatives use it)
//   then        the bit stream, or width x height x 2 bytes
// The encoder falls back to mode 0 when coding would not make the frame smaller, so a payload is
// never larger than the raw frame plus 4 bytes.
//
// An instance is bound to one image size. Its encoder builds each frame's codes from the symbol
// statistics of the frame it coded before (every payload carries its own codes, so each decodes
// alone), which makes the encoder unsafe for concurrent use; decoding keeps no state.
class DepthLosslessCodec {
public:
    enum class Mode : uint8_t { Raw = 0, Rice = 1, Huffman = 2 };
    static constexpr size_t kPreamble = 4;
    // Longest Rice prefix before the escape (raw 16-bit residual) takes over.
    static constexpr int kEscapeZeros = 20;

    // Prediction and residual code. Stream is what the "ldc" stream carries: the 4-neighbour
    // prediction, Huffman codes per noise level. The others are the alternatives the benchmark
    // compares it with, each decodable only by an instance of the same model, all with adaptive
    // Rice codes: Rice keeps the stream's prediction, MeanOfTwo predicts from left and up only,
    // Left from the left pixel only (as RVL), DepthContexts keeps one Rice state per quarter
    // octave of the predicted depth.
    enum class Model { Stream, Rice, MeanOfTwo, Left, DepthContexts };

    explicit DepthLosslessCodec(uint32_t width, uint32_t height, Model model = Model::Stream);
    ~DepthLosslessCodec();
    DepthLosslessCodec(const DepthLosslessCodec&) = delete;
    DepthLosslessCodec& operator=(const DepthLosslessCodec&) = delete;

    // Bytes an encoder output buffer needs for any frame of this size.
    size_t maxEncodedSize() const;
    // Encodes the width x height little-endian Y16 pixels at src (which must hold all of them)
    // into dst; returns the payload length, or 0 when dst is smaller than maxEncodedSize().
    size_t encode(const uint8_t* src, uint8_t* dst, size_t capacity);
    // Decodes a payload of `size` bytes into width x height x 2 bytes at dst. Every read is checked
    // against size: false for a payload that is damaged, truncated or carries trailing bits.
    bool decode(const uint8_t* src, size_t size, uint8_t* dst) const;

    uint32_t width() const { return mWidth; }
    uint32_t height() const { return mHeight; }

private:
    Mode codedMode() const;
    size_t encodeBits(const uint8_t* src, uint8_t* dst, size_t capacity);
    bool decodeBits(const uint8_t* src, size_t size, uint8_t* dst) const;

    uint32_t mWidth;
    uint32_t mHeight;
    size_t mPixels;
    Model mModel;
    struct Statistics;
    std::unique_ptr<Statistics> mStatistics;  // the encoder's, for the next frame's codes
};
