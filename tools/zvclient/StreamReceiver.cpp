// Receives one stream of the box over RTSP as whole frames.
#include "zvclient/StreamReceiver.h"

#include "zvclient/FrameDecoder.h"
#include "zvclient/GstPipeline.h"
#include "zvclient/StreamFrameAssembler.h"
#include "zvclient/StreamKindTable.h"

namespace zvclient {

namespace {

using Clock = std::chrono::steady_clock;

const char* kRawPipeline = "rtspsrc name=src protocols=tcp latency=0 ! appsink name=sink sync=false max-buffers=5000";
// Every key frame carries its parameter sets, so a decoder can start at any of them.
const char* kH264Pipeline =
    "rtspsrc name=src protocols=tcp latency=0 ! rtph264depay ! h264parse config-interval=-1 ! "
    "video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=sink sync=false";

}  // namespace

// The pipeline and what turns its buffers into frames.
class StreamReceiver::Impl {
public:
    Impl(const std::string& url, StreamPayload payload)
        : mPayload(payload),
          mPipeline(payload == StreamPayload::H264 ? kH264Pipeline : kRawPipeline),
          mDecoder(payload) {
        mPipeline.setString("src", "location", url);
    }

    bool play() { return mPipeline.play(); }
    std::string error() { return mFailure.empty() ? mPipeline.error() : mFailure; }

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
    int rawPacket(GstSample* sample, StreamFrame& frame) {
        std::vector<uint8_t> packet;
        if (!mAssembler.add(gst_sample_get_buffer(sample), packet)) return 0;
        if (!mDecoder.decode(packet, frame)) {
            mFailure = "a frame of " + std::to_string(packet.size()) + " bytes did not decode";
            return -1;
        }
        return 1;
    }

    int accessUnit(GstSample* sample, StreamFrame& frame) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return 0;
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
    FrameDecoder mDecoder;
    StreamFrameAssembler mAssembler;
    uint64_t mAccessUnits = 0;
    std::string mFailure;
};

StreamReceiver::StreamReceiver() = default;
StreamReceiver::~StreamReceiver() = default;

StreamPayload StreamReceiver::payloadFor(const std::string& streamName) {
    return FrameDecoder::payloadFor(streamName);
}

std::string StreamReceiver::url(const std::string& address, int port, const std::string& streamName) {
    return "rtsp://" + address + ":" + std::to_string(port) + "/" + streamName;
}

int StreamReceiver::defaultPort(const std::string& kind) {
    const StreamKindRow* row = StreamKindTable::byName(kind);
    return row != nullptr ? row->defaultPort : 0;
}

bool StreamReceiver::open(const std::string& url, StreamPayload payload) {
    mImpl = std::make_unique<Impl>(url, payload);
    return mImpl->play();
}

void StreamReceiver::close() { mImpl.reset(); }

int StreamReceiver::next(StreamFrame& frame, std::chrono::milliseconds wait) {
    return mImpl ? mImpl->next(frame, wait) : -1;
}

std::string StreamReceiver::error() const { return mImpl ? mImpl->error() : "the stream is not open"; }

}  // namespace zvclient
