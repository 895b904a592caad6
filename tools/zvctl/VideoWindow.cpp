// The live view's window: RGB pictures pushed through appsrc and videoconvert into the desktop's
// video sink.
#include "VideoWindow.h"

#include <gst/app/gstappsrc.h>

#include <cstdlib>

namespace zvctl {

namespace {

// The pictures are shown as they come; the sink does not wait for their timestamps, and a sink
// that falls behind loses old pictures rather than holding ever more of them.
const char* kPipeline = "appsrc name=src is-live=true do-timestamp=true format=time ! "
                        "queue max-size-buffers=2 max-size-bytes=0 max-size-time=0 leaky=downstream ! "
                        "videoconvert ! autovideosink name=sink sync=false";

}  // namespace

VideoWindow::VideoWindow(uint32_t width, uint32_t height) : mWidth(width), mHeight(height), mPipeline(kPipeline) {}

bool VideoWindow::open(std::string& error) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x == nullptr || *x == '\0') && (wayland == nullptr || *wayland == '\0')) {
        error = "no display to open a window on (DISPLAY is not set)";
        return false;
    }
    GstElement* src = mPipeline.element("src");
    if (src == nullptr) {
        error = mPipeline.error();
        return false;
    }
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "width", G_TYPE_INT,
                                        static_cast<int>(mWidth), "height", G_TYPE_INT, static_cast<int>(mHeight),
                                        "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
    gst_app_src_set_caps(GST_APP_SRC(src), caps);
    gst_caps_unref(caps);
    if (!mPipeline.play()) {
        error = mPipeline.error().empty() ? "the video sink did not start" : mPipeline.error();
        return false;
    }
    return true;
}

bool VideoWindow::show(const Image& picture) {
    GstElement* src = mPipeline.element("src");
    // The canvas width is a multiple of four pixels, so its RGB rows need no padding.
    const size_t bytes = size_t{mWidth} * mHeight * 3;
    if (src == nullptr || picture.channels != 3 || picture.width != mWidth || picture.height != mHeight ||
        picture.pixels.size() != bytes) {
        return false;
    }
    GstBuffer* buffer = gst_buffer_new_memdup(picture.pixels.data(), bytes);
    return gst_app_src_push_buffer(GST_APP_SRC(src), buffer) == GST_FLOW_OK && error().empty();
}

}  // namespace zvctl
