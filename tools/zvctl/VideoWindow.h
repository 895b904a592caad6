// The live view's window: RGB pictures pushed through appsrc and videoconvert into the desktop's
// video sink (GStreamer's autovideosink: an X window under X).
#pragma once

#include <cstdint>
#include <string>

#include "GstPipeline.h"
#include "PngEncoder.h"

namespace zvctl {

class VideoWindow {
public:
    VideoWindow(uint32_t width, uint32_t height);
    VideoWindow(const VideoWindow&) = delete;
    VideoWindow& operator=(const VideoWindow&) = delete;

    // Opens the window; false with error set when there is no display or no video sink.
    bool open(std::string& error);
    // Shows one picture of the size given at construction; false once the window is gone.
    bool show(const Image& picture);
    // Why the window went away (closed, display lost), "" while it shows.
    std::string error() { return mPipeline.error(); }

private:
    uint32_t mWidth;
    uint32_t mHeight;
    GstPipeline mPipeline;
};

}  // namespace zvctl
