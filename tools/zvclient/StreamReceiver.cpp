// Receives one stream of the box over RTSP as whole frames.
#include "zvclient/StreamReceiver.h"


#include "codec/RawFrameDecoder.h"
#include "zvclient/GstPipeline.h"
#include "zvclient/StreamFrameAssembler.h"

namespace zvclient {

namespace {

using Clock = std::chrono::steady_clock;

// Raw streams reach the appsink as RTP packets that are not depayloaded, so StreamFrameAssembler
// joins them by marker and RawFrameDecoder reads each frame.
const char* kRawPipeline = "rtspsrc name=src protocols=tcp latency=0 ! appsink name=sink sync=false max-buffers=5000";
// Every key frame carries its parameter sets, so a decoder can start at any of them.
const char* kH264Pipeline =
    "rtspsrc name=src protocols=tcp latency=0 ! rtph264depay ! h264parse config-interval=-1 ! "
    "video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=sink sync=false";

// H264 has no RawFrameDecoder counterpart and falls to Raw here; next sends H264 samples to
// accessUnit, so the decoder is never used for them.
RawFrameDecoder::Payload decoderPayload(StreamPayload payload) {
    switch (payload) {
        case StreamPayload::Rle: return RawFrameDecoder::Payload::Rle;
        case StreamPayload::Jpeg: return RawFrameDecoder::Payload::Jpeg;
        case StreamPayload::Ldc: return RawFrameDecoder::Payload::Ldc;
        default: return RawFrameDecoder::Payload::Raw;
    }
}

}  // namespace

// The pipeline and what turns its buffers into frames.
class StreamReceiver::Impl {
public:
    // The pipeline text is chosen by payload, and then the rtspsrc element named src is given the
    // URL as its location.
    Impl(const std::string& url, StreamPayload payload)
        : mPayload(payload),
          mPipeline(payload == StreamPayload::H264 ? kH264Pipeline : kRawPipeline),
          mDecoder(decoderPayload(payload)) {
        mPipeline.setString("src", "location", url);
    }

    bool play() { return mPipeline.play(); }
    // A decode failure recorded by rawPacket takes precedence over the pipeline's own error text.
    std::string error() { return mFailure.empty() ? mPipeline.error() : mFailure; }

    // Pulls in 50 ms slices so a pipeline error is noticed between them. The do-while makes even a
    // zero wait try one pull, which may block up to 50 ms, and samples that complete no frame are
    // released while the loop goes on.
    int next(StreamFrame& frame, std::chrono::milliseconds wait) {
        const auto end = Clock::now() + wait;
        do {
            if (!mPipeline.error().empty()) return -1;
            GstSample* sample = mPipeline.pull(std::chrono::milliseconds(50));
            if (sample == nullptr) continue;
            const int got = mPayload == StreamPayload::H264 ? accessUnit(sample, frame) : rawPacket(sample, frame);
            gst_sample_unref(sample);
            if (got != 0) return got;
        } while (Clock::now() < end);
        return 0;
    }

private:
    // Each sample carries one RTP packet. The result stays 0 until the assembler reports a whole
    // frame, which is then decoded into header, optional extension and pixels.
    int rawPacket(GstSample* sample, StreamFrame& frame) {
        std::vector<uint8_t> packet;
        if (!mAssembler.add(gst_sample_get_buffer(sample), packet)) return 0;
        DecodedRawFrame decoded;
        if (mDecoder.decode(packet.data(), packet.size(), decoded) != 0) {
            mFailure = "a frame of " + std::to_string(packet.size()) + " bytes did not decode";
            return -1;
        }
        frame.frameNumber = decoded.header.frameNumber;
        frame.timeStamp = decoded.header.timeStamp;
        frame.width = decoded.header.width;
        frame.height = decoded.header.height;
        frame.hasExtension = decoded.hasExtension;
        frame.extensionPayloadSize = decoded.hasExtension ? decoded.extension.payloadSize : 0;
        frame.lightType = decoded.hasExtension ? decoded.extension.lightType : -1;
        frame.pixels = std::move(decoded.pixels);
        return 1;
    }

    // Each sample is one access unit, and frameNumber counts them from 1 for each Impl. A PTS of
    // 2,500,000,000 ns becomes a timeStamp of 2500 ms, and width and height stay 0 when the caps
    // carry none.
    int accessUnit(GstSample* sample, StreamFrame& frame) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return 0;
        // Reset so no field of a previous frame survives, such as timeStamp when this buffer has
        // no PTS.
        frame = StreamFrame{};
        frame.pixels.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
        frame.frameNumber = ++mAccessUnits;
        if (GST_BUFFER_PTS_IS_VALID(buffer)) frame.timeStamp = GST_BUFFER_PTS(buffer) / GST_MSECOND;
        int width = 0;
        int height = 0;
        if (GstCaps* caps = gst_sample_get_caps(sample); caps != nullptr && gst_caps_get_size(caps) > 0) {
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(s, "width", &width);
            gst_structure_get_int(s, "height", &height);
        }
        frame.width = static_cast<uint32_t>(width);
        frame.height = static_cast<uint32_t>(height);
        return 1;
    }

    StreamPayload mPayload;
    GstPipeline mPipeline;
    RawFrameDecoder mDecoder;
    StreamFrameAssembler mAssembler;
    uint64_t mAccessUnits = 0;
    std::string mFailure;
};

StreamReceiver::StreamReceiver() = default;
StreamReceiver::~StreamReceiver() = default;

// The kind is the text before the first '/' and the codec is the text after the last '_'. For
// "ir_l/640_400_30_mjpg" the kind starts with "ir" and the codec is mjpg, giving Jpeg, while a
// colour mjpg stream stays Raw.
StreamPayload StreamReceiver::payloadFor(const std::string& streamName) {
    const std::string kind = streamName.substr(0, streamName.find('/'));
    const size_t underscore = streamName.rfind('_');
    const std::string codec = underscore == std::string::npos ? "" : streamName.substr(underscore + 1);
    if (codec == "h264") return StreamPayload::H264;
    if (codec == "ldc") return StreamPayload::Ldc;
    if (kind.rfind("ir", 0) == 0 && codec == "rle") return StreamPayload::Rle;
    if (kind.rfind("ir", 0) == 0 && codec == "mjpg") return StreamPayload::Jpeg;
    return StreamPayload::Raw;
}

std::string StreamReceiver::url(const std::string& address, int port, const std::string& streamName) {
    return "rtsp://" + address + ":" + std::to_string(port) + "/" + streamName;
}

int StreamReceiver::defaultPort(const std::string& kind) {
    if (kind == "color") return 8888;
    if (kind == "depth") return 8554;
    if (kind == "ir" || kind == "ir_l") return 8556;
    if (kind == "ir_r") return 8557;
    return 0;
}

// Replaces any earlier pipeline; when play fails the Impl is kept, so error() can report why.
bool StreamReceiver::open(const std::string& url, StreamPayload payload) {
    mImpl = std::make_unique<Impl>(url, payload);
    return mImpl->play();
}

void StreamReceiver::close() { mImpl.reset(); }

// Without an Impl, after close or before open, the result is -1.
int StreamReceiver::next(StreamFrame& frame, std::chrono::milliseconds wait) {
    return mImpl ? mImpl->next(frame, wait) : -1;
}

std::string StreamReceiver::error() const { return mImpl ? mImpl->error() : "the stream is not open"; }

}  // namespace zvclient
