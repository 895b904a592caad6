// Decoding of delivered raw frame packets for clients and tests.
#include "codec/RawFrameDecoder.h"

#include <turbojpeg.h>

#include "codec/DepthLosslessCodec.h"
#include "codec/MidRleNeonCompression.h"
#include "codec/TurbojpegCompression.h"

namespace {

// Pixel count of the header's image, or 0 when it is empty or too large to be a camera frame.
uint64_t pixelCount(const RawFrameHeader& h) {
    // Two 32-bit factors cannot overflow 64 bits; e.g. 4096 x 4096 = 16777216 is accepted, 4097 x
    // 4096 is not.
    const uint64_t n = static_cast<uint64_t>(h.width) * h.height;
    return n <= RawFrameDecoder::kMaxPixels ? n : 0;
}

}  // namespace

RawFrameDecoder::Payload RawFrameDecoder::payloadFor(const std::string& codec, const std::string& format) {
    // ldc wins whatever the format; rle and mjpg count only for y8, and every other pair is raw.
    if (codec == "ldc") return Payload::Ldc;
    if (format != "y8") return Payload::Raw;
    if (codec == "rle") return Payload::Rle;
    if (codec == "mjpg") return Payload::Jpeg;
    return Payload::Raw;
}

RawFrameDecoder::RawFrameDecoder(Payload payload) : mPayload(payload) {
    // Only JPEG streams get a handle; if tjInitDecompress fails it stays null and decodeJpeg
    // rejects every packet.
    if (mPayload == Payload::Jpeg) mJpegHandle = tjInitDecompress();
}

RawFrameDecoder::~RawFrameDecoder() {
    if (mJpegHandle != nullptr) tjDestroy(mJpegHandle);
}

int RawFrameDecoder::decode(const uint8_t* packet, size_t size, DecodedRawFrame& out) {
    if (packet == nullptr || size < RawFrameHeader::kSize) return -1;
    // out.header is filled before the later checks, so it holds the packet's header even when -1
    // is returned.
    out.header = RawFrameHeader::read(packet);
    out.hasExtension = false;
    out.extension = RawFrameExtension{};
    size_t offset = RawFrameHeader::kSize;
    if (out.header.extensionLength == RawFrameHeader::kExtensionSize) {
        if (size < offset + RawFrameHeader::kExtensionSize) return -1;
        out.extension = RawFrameExtension::read(packet + offset);
        out.hasExtension = true;
        offset += RawFrameHeader::kExtensionSize;
        // With the extension, the declared payload size must equal the bytes left, exactly.
        if (out.extension.payloadSize != size - offset) return -1;
    } else if (out.header.extensionLength != 0) {
        return -1;
    }
    const uint8_t* payload = packet + offset;
    const size_t payloadSize = size - offset;
    switch (mPayload) {
        case Payload::Rle:
            return decodeRle(payload, payloadSize, out);
        case Payload::Jpeg:
            return decodeJpeg(payload, payloadSize, out);
        case Payload::Ldc:
            return decodeLdc(payload, payloadSize, out);
        case Payload::Raw:
            break;
    }
    // Raw payloads are not checked against width and height.
    out.pixels.assign(payload, payload + payloadSize);
    return 0;
}

int RawFrameDecoder::decodeRle(const uint8_t* payload, size_t size, DecodedRawFrame& out) {
    const uint64_t n = pixelCount(out.header);
    // mdecompressBuffer takes an int length; n <= kMaxPixels keeps width and height within int as
    // well.
    if (n == 0 || size > static_cast<size_t>(INT32_MAX)) return -1;
    out.pixels.assign(n, 0);
    MidRleNeonCompression codec(static_cast<int>(out.header.width), static_cast<int>(out.header.height), 1);
    int outLen = 0;
    int status = -1;
    codec.mdecompressBuffer(payload, static_cast<int>(size), out.pixels.data(), outLen, status);
    // A decode that stops short of n pixels counts as failure.
    return (status == 0 && static_cast<uint64_t>(outLen) == n) ? 0 : -1;
}

int RawFrameDecoder::decodeJpeg(const uint8_t* payload, size_t size, DecodedRawFrame& out) {
    const uint64_t n = pixelCount(out.header);
    if (n == 0 || mJpegHandle == nullptr) return -1;
    // 0xFF 0xD8 is the JPEG start-of-image marker.
    const bool isJpeg = size >= 2 && payload[0] == 0xFF && payload[1] == 0xD8;
    if (!isJpeg && size == n) {
        // The sender falls back to the raw frame when its JPEG encoder fails.
        out.pixels.assign(payload, payload + size);
        return 0;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    // The JPEG's own size must match the packet header, so the n-byte buffer fits its grey output.
    if (tjDecompressHeader3(mJpegHandle, payload, size, &width, &height, &subsampling, &colorspace) != 0 ||
        static_cast<uint32_t>(width) != out.header.width || static_cast<uint32_t>(height) != out.header.height) {
        return -1;
    }
    out.pixels.assign(n, 0);
    TurbojpegCompression jpeg(width, height, 1);
    // Succeeds only when decompress returns exactly n.
    return jpeg.decompress(mJpegHandle, payload, size, out.pixels.data(), TJPF_GRAY, 0) == static_cast<int>(n) ? 0
                                                                                                              : -1;
}

int RawFrameDecoder::decodeLdc(const uint8_t* payload, size_t size, DecodedRawFrame& out) {
    const uint64_t n = pixelCount(out.header);
    if (n == 0) return -1;
    // Two bytes per Y16 pixel.
    out.pixels.assign(n * 2, 0);
    const DepthLosslessCodec codec(out.header.width, out.header.height);
    return codec.decode(payload, size, out.pixels.data()) ? 0 : -1;
}
