// The live source refuses a stream that cannot start and one whose first frame never comes.
#include "rtsp/ZVLiveSrc.h"

#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "FakeFrameDriver.h"
#include "rtsp/GObjectPtr.h"
#include "rtsp/ZVRtpPayloader.h"

namespace {

class NeverReady : public FakeFrameDriver {
public:
    NeverReady() : FakeFrameDriver(64, 33000, nullptr) {}
    bool ready() const override { return false; }
};

struct Outcome {
    bool errorPosted = false;
    std::string message;
    GstStateChangeReturn change = GST_STATE_CHANGE_FAILURE;
    std::chrono::milliseconds took{};
};

// Plays a source on `factory` into an appsink until the first sample or error.
Outcome play(LiveFrameDriverFactory factory, unsigned firstFrameWaitMs) {
    gst_init(nullptr, nullptr);
    GObjectPtr<GstElement> pipeline(gst_pipeline_new(nullptr));
    GstElement* src = ZVLiveSrc::create(std::move(factory), ZVRtpPayloader::kFrameCaps, firstFrameWaitMs);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), src, sink, nullptr);
    EXPECT_TRUE(gst_element_link(src, sink));
    Outcome out;
    const auto start = std::chrono::steady_clock::now();
    out.change = gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    GstMessage* msg = gst_bus_timed_pop_filtered(bus.get(), 3 * GST_SECOND, GST_MESSAGE_ERROR);
    out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (msg) {
        GError* err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        out.errorPosted = true;
        out.message = err ? err->message : "";
        g_clear_error(&err);
        gst_message_unref(msg);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return out;
}

}  // namespace

TEST(ZVLiveSrc, DriverThatCannotStartFailsTheStateChangeAtOnce) {
    Outcome out = play([] { return std::make_unique<NeverReady>(); }, 5000);
    EXPECT_EQ(out.change, GST_STATE_CHANGE_FAILURE);
    EXPECT_TRUE(out.errorPosted);
    EXPECT_EQ(out.message, "the camera stream cannot start");
    EXPECT_LT(out.took, std::chrono::milliseconds(1000));

    Outcome none = play([] { return std::unique_ptr<LiveFrameDriver>(); }, 5000);
    EXPECT_EQ(none.change, GST_STATE_CHANGE_FAILURE);
}

TEST(ZVLiveSrc, SilentCameraFailsAfterTheFirstFrameWaitButAStreamThatStartedDoesNot) {
    // Ready, but not a single frame.
    Outcome silent = play([] { return std::make_unique<FakeFrameDriver>(64, 33000, nullptr, 0); }, 300);
    EXPECT_TRUE(silent.errorPosted);
    EXPECT_EQ(silent.message, "no frame from the camera");
    EXPECT_GE(silent.took, std::chrono::milliseconds(300));
    EXPECT_LT(silent.took, std::chrono::milliseconds(2500));

    // Two frames, then silence well past the wait: a pause in a running stream is no error.
    Outcome paused = play([] { return std::make_unique<FakeFrameDriver>(64, 33000, nullptr, 2); }, 300);
    EXPECT_FALSE(paused.errorPosted) << paused.message;
}
