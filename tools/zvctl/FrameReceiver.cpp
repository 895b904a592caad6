// Receives whole frames of one RTSP stream with GStreamer's rtspsrc over TCP.
#include "FrameReceiver.h"

#include "GstPipeline.h"
#include "zvclient/StreamFrameAssembler.h"

namespace zvctl {

namespace {

using Clock = std::chrono::steady_clock;

// Prefers the pipeline's own error text; without one, nothing usable arrived before the deadline.
std::string reason(GstPipeline& pipeline) {
    const std::string error = pipeline.error();
    return error.empty() ? "no frame arrived in time" : error;
}

}  // namespace

std::vector<std::vector<uint8_t>> FrameReceiver::receiveRaw(const std::string& url, size_t count,
                                                            std::chrono::milliseconds timeout, std::string& error) {
    // sync=false hands buffers over as they arrive instead of on the pipeline clock, and
    // max-buffers caps how many wait in the sink between pulls.
    GstPipeline pipeline("rtspsrc name=src protocols=tcp latency=0 ! appsink name=sink sync=false max-buffers=5000");
    pipeline.setString("src", "location", url);
    std::vector<std::vector<uint8_t>> frames;
    if (!pipeline.play()) {
        error = reason(pipeline);
        return frames;
    }
    // One deadline covers connecting and every frame; each pull waits at most 100 ms, so the
    // deadline and pipeline errors are rechecked at least that often.
    const auto end = Clock::now() + timeout;
    zvclient::StreamFrameAssembler assembler;
    std::vector<uint8_t> frame;
    while (frames.size() < count && Clock::now() < end && pipeline.error().empty()) {
        GstSample* sample = pipeline.pull(std::chrono::milliseconds(100));
        if (sample == nullptr) continue;
        // add returns true only when a buffer completes a frame, which is then moved into the
        // result; a frame still incomplete at the end is dropped with the assembler.
        if (assembler.add(gst_sample_get_buffer(sample), frame)) frames.push_back(std::move(frame));
        gst_sample_unref(sample);
    }
    // error is set only when nothing arrived; a partial result with fewer than count frames comes
    // back with error untouched.
    if (frames.empty()) error = reason(pipeline);
    return frames;
}

std::vector<Picture> FrameReceiver::receiveH264(const std::string& url, size_t count, std::chrono::milliseconds timeout,
                                                std::string& error) {
    // Each sample reaching the appsink is already one decoded picture, converted to RGB and
    // encoded as a complete PNG.
    GstPipeline pipeline("rtspsrc name=src protocols=tcp latency=0 ! rtph264depay ! h264parse ! openh264dec ! "
                         "videoconvert ! video/x-raw,format=RGB ! pngenc ! appsink name=sink sync=false");
    pipeline.setString("src", "location", url);
    std::vector<Picture> pictures;
    if (!pipeline.play()) {
        error = reason(pipeline);
        return pictures;
    }
    const auto end = Clock::now() + timeout;
    while (pictures.size() < count && Clock::now() < end && pipeline.error().empty()) {
        GstSample* sample = pipeline.pull(std::chrono::milliseconds(100));
        if (sample == nullptr) continue;
        Picture picture;
        // Width and height come from the sample's caps; a field that is missing leaves its value
        // at 0.
        const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(caps, "width", &picture.width);
        gst_structure_get_int(caps, "height", &picture.height);
        GstMapInfo map;
        // A buffer that cannot be mapped is skipped without being counted, so the loop keeps
        // pulling until count or the deadline.
        if (gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
            picture.png.assign(map.data, map.data + map.size);
            gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
            pictures.push_back(std::move(picture));
        }
        gst_sample_unref(sample);
    }
    if (pictures.empty()) error = reason(pipeline);
    return pictures;
}

}  // namespace zvctl
