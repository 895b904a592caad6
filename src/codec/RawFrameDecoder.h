// Receiver side of the raw frame packet: header, IR extension and decoded 8-bit or raw pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/RawFrameHeader.h"

struct DecodedRawFrame {
    RawFrameHeader header;
    bool hasExtension = false;
    RawFrameExtension extension;
    // Raw streams: the payload as sent. RLE and JPEG streams: width x height grey pixels. Lossless
    // depth ("ldc"): width x height little-endian Y16 pixels, as the raw depth stream sends them.
    std::vector<uint8_t> pixels;
};

// Decodes packets of one stream. Packets come from the network, so every length is checked.
// Not safe for concurrent use (owns one TurboJPEG handle).
class RawFrameDecoder {
public:
    enum class Payload { Raw, Rle, Jpeg, Ldc };

    // Largest decoded image accepted: a Y8 frame sent raw must fit one delivery, so no camera
    // mode exceeds this.
    static constexpr uint64_t kMaxPixels = 16777216;

    // The payload of a stream as the sending parser chooses it from codec and format names.
    static Payload payloadFor(const std::string& codec, const std::string& format);

    explicit RawFrameDecoder(Payload payload);
    ~RawFrameDecoder();
    RawFrameDecoder(const RawFrameDecoder&) = delete;
    RawFrameDecoder& operator=(const RawFrameDecoder&) = delete;

    // 0 on success; -1 for a packet that is malformed, truncated or whose payload does not decode.
    int decode(const uint8_t* packet, size_t size, DecodedRawFrame& out);

private:
    int decodeRle(const uint8_t* payload, size_t size, DecodedRawFrame& out);
    int decodeJpeg(const uint8_t* payload, size_t size, DecodedRawFrame& out);
    int decodeLdc(const uint8_t* payload, size_t size, DecodedRawFrame& out);

    Payload mPayload;
    void* mJpegHandle = nullptr;
};
