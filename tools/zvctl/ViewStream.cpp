// One stream of the live view: plays it, keeps its newest whole frame as a picture, replays it
// when it fails or falls silent.
#include "ViewStream.h"

#include <gst/app/gstappsink.h>

#include <cstring>

#include "FrameRenderer.h"

namespace zvctl {

namespace {

using namespace std::chrono_literals;

// Raw-frame streams come as RTP packets, all of which a frame needs, so none are dropped here;
// the view takes them every tick. Decoded H.264 keeps only the newest pictures.
const char* kRawPipeline = "rtspsrc name=src protocols=tcp latency=0 ! appsink name=sink sync=false max-buffers=5000";
const char* kH264Pipeline = "rtspsrc name=src protocols=tcp latency=0 ! rtph264depay ! h264parse ! openh264dec ! "
                            "videoconvert ! video/x-raw,format=RGB ! "
                            "appsink name=sink sync=false max-buffers=2 drop=true";
constexpr auto kSilence = 3s;      // no data for this long: the stream is played afresh
constexpr auto kRetryAfter = 2s;   // at most one new start per this time
constexpr auto kRateWindow = 2s;
constexpr int kMostSamplesPerPoll = 20000;

// When a buffer arrived: rtspsrc stamps each packet with the running time of its receipt, which
// the decoder carries over to its pictures. A buffer without a plausible stamp counts as arriving
// now.
ViewStream::Clock::time_point arrival(GstBuffer* buffer, int64_t runningNs, ViewStream::Clock::time_point now) {
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || runningNs < 0) return now;
    const int64_t delay = runningNs - static_cast<int64_t>(pts);
    if (delay < 0 || delay > 10'000'000'000) return now;
    return now - std::chrono::duration_cast<ViewStream::Clock::duration>(std::chrono::nanoseconds(delay));
}

}  // namespace

ViewStream::ViewStream(const StreamEntry& stream, const std::string& address)
    : mStream(stream),
      mUrl(stream.url(address)),
      mH264(stream.codec == "h264"),
      mDecoder(zvclient::FrameDecoder::payloadFor(stream.name())),
      mColourJpeg(stream.kind == "color" && stream.codec == "mjpg") {
    start(Clock::now());
}

ViewStream::~ViewStream() { mPipeline.reset(); }

void ViewStream::start(Clock::time_point now) {
    // The old connection goes first: the box lets one connection claim each stream kind.
    mPipeline.reset();
    mPipeline = std::make_unique<GstPipeline>(mH264 ? kH264Pipeline : kRawPipeline);
    mPipeline->setString("src", "location", mUrl);
    mAssembler = zvclient::StreamFrameAssembler();
    mStartedAt = now;
    mLastData = now;
    if (!mPipeline->play()) mStatus = "cannot play: " + mPipeline->error();
}

void ViewStream::poll(Clock::time_point now) {
    bool fresh = false;
    const int64_t running = mPipeline->runningTimeNs();
    for (int i = 0; i < kMostSamplesPerPoll; ++i) {
        GstSample* sample = mPipeline->pull(0ms);
        if (sample == nullptr) break;
        mLastData = now;
        const Clock::time_point at = arrival(gst_sample_get_buffer(sample), running, now);
        fresh = (mH264 ? takeDecoded(sample, at) : takePacket(sample, at)) || fresh;
        gst_sample_unref(sample);
    }
    if (fresh && !mH264) render();
    const std::string error = mPipeline->error();
    if (!error.empty()) mStatus = error;
    const bool silent = now - mLastData > kSilence;
    if ((!error.empty() || silent) && now - mStartedAt > kRetryAfter) {
        if (error.empty()) mStatus = "no data for 3 s, playing it afresh";
        start(now);
    }
}

bool ViewStream::takePacket(GstSample* sample, Clock::time_point at) {
    if (!mAssembler.add(gst_sample_get_buffer(sample), mNewest)) return false;
    mNewestAt = at;
    mArrivals.push_back(at);
    return true;
}

bool ViewStream::takeDecoded(GstSample* sample, Clock::time_point at) {
    const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int width = 0, height = 0;
    gst_structure_get_int(caps, "width", &width);
    gst_structure_get_int(caps, "height", &height);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (width <= 0 || height <= 0 || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
    // GStreamer's RGB rows start at multiples of four bytes.
    const size_t row = size_t(width) * 3, stride = (row + 3) & ~size_t{3};
    const bool complete = map.size >= stride * size_t(height - 1) + row;
    if (complete) {
        mPicture = Image{static_cast<uint32_t>(width), static_cast<uint32_t>(height), 3, {}};
        mPicture.pixels.resize(row * size_t(height));
        for (int y = 0; y < height; ++y) {
            std::memcpy(&mPicture.pixels[row * size_t(y)], map.data + stride * size_t(y), row);
        }
        mShownAt = at;
        mArrivals.push_back(at);
        mStatus.clear();
    }
    gst_buffer_unmap(buffer, &map);
    return complete;
}

void ViewStream::render() {
    zvclient::StreamFrame frame;
    if (!mDecoder.decode(mNewest, frame)) {
        mStatus = "a frame did not decode";
        return;
    }
    if (mStream.kind == "depth" && mStream.codec == "rle") {
        mStatus = "the camera's depth RLE is not decoded here; view another depth stream";
        return;
    }
    if (mColourJpeg) {
        if (!decodeColourJpeg(frame.pixels)) return;
    } else {
        Rendered rendered;
        if (!FrameRenderer::render(frame, mStream.kind == "depth", rendered)) {
            mStatus = "a frame's pixels do not fit its size";
            return;
        }
        mPicture = std::move(rendered.image);
    }
    mShownAt = mNewestAt;
    mStatus.clear();
}

bool ViewStream::decodeColourJpeg(const std::vector<uint8_t>& jpeg) {
    Image picture{0, 0, 3, {}};
    if (!mDecoder.decodeColourJpeg(jpeg, picture.width, picture.height, picture.pixels)) {
        mStatus = "a colour JPEG frame did not decode";
        return false;
    }
    mPicture = std::move(picture);
    return true;
}

double ViewStream::fps(Clock::time_point now) {
    while (!mArrivals.empty() && now - mArrivals.front() > kRateWindow) mArrivals.pop_front();
    if (mArrivals.size() < 2) return 0;
    const double seconds = std::chrono::duration<double>(mArrivals.back() - mArrivals.front()).count();
    return seconds > 0 ? static_cast<double>(mArrivals.size() - 1) / seconds : 0;
}

int64_t ViewStream::ageMs(Clock::time_point now) const {
    if (mPicture.width == 0) return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - mShownAt).count();
}

}  // namespace zvctl
