// Turns the box's raw-frame packets into frames with pixels, with the box's own frame codecs.
#include "zvclient/FrameDecoder.h"

#include <turbojpeg.h>

#include "codec/RawFrameDecoder.h"

namespace zvclient {

// Keeps the limit the header advertises equal to the codec's own.
static_assert(FrameDecoder::kMaxPixels == RawFrameDecoder::kMaxPixels);

namespace {

// Every payload without its own case, H264 included, maps to the codec's Raw payload.
RawFrameDecoder::Payload decoderPayload(StreamPayload payload) {
    switch (payload) {
        case StreamPayload::Rle: return RawFrameDecoder::Payload::Rle;
        case StreamPayload::Jpeg: return RawFrameDecoder::Payload::Jpeg;
        case StreamPayload::Ldc: return RawFrameDecoder::Payload::Ldc;
        default: return RawFrameDecoder::Payload::Raw;
    }
}

// Owns one TurboJPEG decompressor.
class JpegHandle {
public:
    // tjInitDecompress can return null; get() then yields null and decodeColourJpeg refuses every
    // frame.
    JpegHandle() : mHandle(tjInitDecompress()) {}
    ~JpegHandle() {
        if (mHandle != nullptr) tjDestroy(mHandle);
    }
    JpegHandle(const JpegHandle&) = delete;
    JpegHandle& operator=(const JpegHandle&) = delete;
    tjhandle get() const { return mHandle; }

private:
    tjhandle mHandle;
};

}  // namespace

// The codec's decoder, and the colour decompressor made when first needed.
class FrameDecoder::Impl {
public:
    explicit Impl(StreamPayload payload) : mDecoder(decoderPayload(payload)) {}

    bool decode(std::span<const uint8_t> packet, StreamFrame& out) {
        DecodedRawFrame decoded;
        // Any nonzero result from the codec fails the call before out is written.
        if (mDecoder.decode(packet.data(), packet.size(), decoded) != 0) return false;
        out.frameNumber = decoded.header.frameNumber;
        out.timeStamp = decoded.header.timeStamp;
        out.width = decoded.header.width;
        out.height = decoded.header.height;
        out.hasExtension = decoded.hasExtension;
        // Without an extension, a payload size of 0 and a light type of -1 mark those fields as
        // absent.
        out.extensionPayloadSize = decoded.hasExtension ? decoded.extension.payloadSize : 0;
        out.lightType = decoded.hasExtension ? decoded.extension.lightType : -1;
        out.pixels = std::move(decoded.pixels);
        return true;
    }

    bool decodeColourJpeg(std::span<const uint8_t> jpeg, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb) {
        // The decompressor is made on the first colour call and kept for later ones; a decoder
        // used only for raw-frame packets never makes one.
        if (!mColour) mColour = std::make_unique<JpegHandle>();
        int w = 0, h = 0, subsampling = 0, colourspace = 0;
        // TurboJPEG's older signatures take non-const input it does not write.
        auto* data = const_cast<unsigned char*>(jpeg.data());
        const auto size = static_cast<unsigned long>(jpeg.size());
        // The header is read first so the size is checked before allocating: 4096 x 4096 =
        // 16,777,216 pixels is accepted exactly, 4097 x 4096 is refused.
        if (mColour->get() == nullptr || jpeg.empty() ||
            tjDecompressHeader3(mColour->get(), data, size, &w, &h, &subsampling, &colourspace) != 0 || w <= 0 ||
            h <= 0 || uint64_t(w) * uint64_t(h) > kMaxPixels) {
            return false;
        }
        // Three bytes per pixel; the pitch of 0 passed below makes rows packed at w * 3 bytes.
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 3);
        if (tjDecompress2(mColour->get(), data, size, pixels.data(), w, 0, h, TJPF_RGB, TJFLAG_FASTDCT) != 0) {
            return false;
        }
        // width, height and rgb are written only after a successful decode.
        width = static_cast<uint32_t>(w);
        height = static_cast<uint32_t>(h);
        rgb = std::move(pixels);
        return true;
    }

private:
    RawFrameDecoder mDecoder;
    std::unique_ptr<JpegHandle> mColour;
};

StreamPayload FrameDecoder::payloadFor(const std::string& streamName) {
    // kind is the text before the first '/', codec the text after the last '_':
    // "ir/640_400_30_rle" gives "ir" and "rle", hence Rle; "depth/640_400_30_y16" gives codec
    // "y16", hence Raw.
    const std::string kind = streamName.substr(0, streamName.find('/'));
    const size_t underscore = streamName.rfind('_');
    const std::string codec = underscore == std::string::npos ? "" : streamName.substr(underscore + 1);
    // h264 and ldc are recognised for any kind, rle and mjpg only for kinds beginning with "ir"
    // (rfind at 0 is a prefix test), so a colour "_mjpg" stream comes out Raw.
    if (codec == "h264") return StreamPayload::H264;
    if (codec == "ldc") return StreamPayload::Ldc;
    if (kind.rfind("ir", 0) == 0 && codec == "rle") return StreamPayload::Rle;
    if (kind.rfind("ir", 0) == 0 && codec == "mjpg") return StreamPayload::Jpeg;
    return StreamPayload::Raw;
}

// Impl holds the codec state and the lazily made colour decompressor for the life of this decoder.
FrameDecoder::FrameDecoder(StreamPayload payload) : mImpl(std::make_unique<Impl>(payload)) {}
FrameDecoder::~FrameDecoder() = default;

bool FrameDecoder::decode(std::span<const uint8_t> packet, StreamFrame& out) { return mImpl->decode(packet, out); }

bool FrameDecoder::decodeColourJpeg(std::span<const uint8_t> jpeg, uint32_t& width, uint32_t& height,
                                    std::vector<uint8_t>& rgb) {
    return mImpl->decodeColourJpeg(jpeg, width, height, rgb);
}

}  // namespace zvclient
