// Encodes an 8-bit grey or RGB image as PNG with GStreamer's pngenc.
#include "PngEncoder.h"

#include <gst/app/gstappsrc.h>

#include <cstring>
#include <string>

#include "GstPipeline.h"

namespace zvctl {

namespace {

// GStreamer's raw video rows start on 4-byte boundaries.
GstBuffer* paddedBuffer(const Image& image) {
    // The row length in bytes, before padding is added.
    const size_t row = image.width * image.channels;
    // Rounds the row length up to a multiple of 4. A 3-pixel RGB row of 9 bytes gets a stride of
    // 12, while a 4-pixel grey row stays at 4.
    const size_t stride = (row + 3) & ~size_t{3};
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, stride * image.height, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    // Zeroing the whole buffer fills the padding bytes at the end of each row, which the row copy
    // below never writes.
    std::memset(map.data, 0, map.size);
    for (uint32_t y = 0; y < image.height; ++y) {
        std::memcpy(map.data + y * stride, image.pixels.data() + y * row, row);
    }
    gst_buffer_unmap(buffer, &map);
    return buffer;
}

}  // namespace

std::vector<uint8_t> PngEncoder::encode(const Image& image) {
    // A pixel vector that is not exactly width × height × channels bytes gives an empty result
    // before any pipeline is built.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t{image.width} * image.height * image.channels) {
        return {};
    }
    GstPipeline pipeline("appsrc name=src format=time ! pngenc ! appsink name=sink sync=false");
    GstElement* src = pipeline.element("src");
    if (src == nullptr) return {};
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, image.channels == 3 ? "RGB" : "GRAY8",
                                        "width", G_TYPE_INT, static_cast<int>(image.width), "height", G_TYPE_INT,
                                        static_cast<int>(image.height), "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
    gst_app_src_set_caps(GST_APP_SRC(src), caps);
    gst_caps_unref(caps);
    if (!pipeline.play()) return {};
    // The buffer from paddedBuffer is handed over to appsrc. Ending the stream straight after it
    // lets pngenc finish and emit its single frame.
    gst_app_src_push_buffer(GST_APP_SRC(src), paddedBuffer(image));
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    // Waits up to 5 s for the encoded frame. A timeout or a buffer that cannot be mapped leaves
    // png empty, which encode's contract treats as failure.
    GstSample* sample = pipeline.pull(std::chrono::seconds(5));
    std::vector<uint8_t> png;
    GstMapInfo map;
    if (sample != nullptr && gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
        png.assign(map.data, map.data + map.size);
        gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
    }
    if (sample != nullptr) gst_sample_unref(sample);
    return png;
}

}  // namespace zvctl
