// The live source refuses a stream that cannot start and one whose first frame never comes.
#include "rtsp/ZVLiveSrc.h"

#include <gst/app/gstappsink.h>
#include <gst/rtp/rtp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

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

namespace {

// Source, frame payloader and an appsink that, like the sink sending to a client, keeps the last
// sample it handed out.
GstElement* newPipeline() {
    gst_init(nullptr, nullptr);
    return gst_pipeline_new(nullptr);
}

struct PayloadPipeline {
    GObjectPtr<GstElement> pipeline{newPipeline()};
    GstElement* sink = nullptr;

    explicit PayloadPipeline(LiveFrameDriverFactory factory) {
        GstElement* src = ZVLiveSrc::create(std::move(factory), ZVRtpPayloader::kFrameCaps);
        GstElement* pay = ZVRtpPayloader::create("pay0", 98, "ZV_FMT_Y16");
        sink = gst_element_factory_make("appsink", nullptr);
        g_object_set(sink, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline.get()), src, pay, sink, nullptr);
        EXPECT_TRUE(gst_element_link_many(src, pay, sink, nullptr));
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    }
    ~PayloadPipeline() { gst_element_set_state(pipeline.get(), GST_STATE_NULL); }

    GstSample* pull(GstClockTime timeout = 2 * GST_SECOND) const {
        return gst_app_sink_try_pull_sample(GST_APP_SINK(sink), timeout);
    }
};

bool markerOf(GstSample* sample) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(gst_sample_get_buffer(sample), GST_MAP_READ, &rtp)) {
        return false;
    }
    const bool marker = gst_rtp_buffer_get_marker(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    return marker;
}

// Where a packet's payload lies: its second memory (the RTP header is the first).
std::pair<const uint8_t*, gsize> payloadOf(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    EXPECT_EQ(gst_buffer_n_memory(buffer), 2u);
    GstMapInfo map;
    GstMemory* memory = gst_buffer_peek_memory(buffer, 1);
    if (!gst_memory_map(memory, &map, GST_MAP_READ)) {
        return {nullptr, 0};
    }
    std::pair<const uint8_t*, gsize> out{map.data, map.size};
    gst_memory_unmap(memory, &map);
    return out;
}

// The frame number a frame's first packet carries in its first payload bytes.
uint64_t frameNumberOf(GstSample* sample) {
    uint64_t number = 0;
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(gst_sample_get_buffer(sample), GST_MAP_READ, &rtp)) {
        memcpy(&number, gst_rtp_buffer_get_payload(&rtp), sizeof number);
        gst_rtp_buffer_unmap(&rtp);
    }
    return number;
}

}  // namespace

// A frame leaves the payloader without being copied, but for its small last packet: every other
// packet's payload points into the driver's own bytes, which stay alive until those packets are let
// go, and the last packet, which the sink keeps after sending it, holds none of the frame.
TEST(ZVLiveSrc, FrameBytesReachThePacketsUncopiedButTheLastPacketHoldsNoFrame) {
    static constexpr unsigned kFrameSize = 30000;
    auto driverSlot = std::make_shared<FakeFrameDriver*>(nullptr);
    const ZVLiveSrc::DeliveryStats before = ZVLiveSrc::deliveryStats();
    PayloadPipeline run([driverSlot]() -> std::unique_ptr<LiveFrameDriver> {
        auto driver = std::make_unique<FakeFrameDriver>(kFrameSize, 33000, nullptr, 1);
        *driverSlot = driver.get();
        return driver;
    });

    std::vector<GstSample*> packets;
    size_t payloadBytes = 0;
    while (packets.empty() || !markerOf(packets.back())) {
        GstSample* sample = run.pull();
        ASSERT_NE(sample, nullptr);
        packets.push_back(sample);
        payloadBytes += payloadOf(sample).second;
    }
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(payloadBytes, kFrameSize);
    std::shared_ptr<const std::vector<uint8_t>> frame = (*driverSlot)->lastFrame.lock();
    ASSERT_NE(frame, nullptr) << "the packets keep the frame alive";
    const uint8_t* begin = frame->data();
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto [data, size] = payloadOf(packets[i]);
        const bool inFrame = data >= begin && data + size <= begin + kFrameSize;
        EXPECT_EQ(inFrame, i + 1 < packets.size()) << "packet " << i;
    }
    const ZVLiveSrc::DeliveryStats after = ZVLiveSrc::deliveryStats();
    EXPECT_EQ(after.referencedBytes - before.referencedBytes, kFrameSize);
    EXPECT_EQ(after.copiedBytes, before.copiedBytes);

    std::weak_ptr<const std::vector<uint8_t>> watch = frame;
    frame.reset();
    for (size_t i = 0; i + 1 < packets.size(); ++i) {
        EXPECT_FALSE(watch.expired()) << "still held by packet " << i;
        gst_sample_unref(packets[i]);
    }
    EXPECT_TRUE(watch.expired()) << "the last packet holds none of it";
    gst_sample_unref(packets.back());
}

// A client that takes every packet as it comes gets every frame: the packets the sink keeps do not
// count against the frames allowed to wait.
TEST(ZVLiveSrc, AClientThatKeepsUpGetsFrameAfterFrame) {
    PayloadPipeline run([] { return std::make_unique<FakeFrameDriver>(20000, 20000, nullptr); });
    int frames = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (frames < 10 && std::chrono::steady_clock::now() < until) {
        if (GstSample* sample = run.pull(100 * GST_MSECOND)) {
            frames += markerOf(sample) ? 1 : 0;
            gst_sample_unref(sample);
        }
    }
    EXPECT_EQ(frames, 10) << "frames stopped coming";
}

namespace {

// Frames of three packets numbered from 1 in their first bytes; every fifth (1, 6, 11, ...) decodes alone.
class KeyEveryFifth : public FakeFrameDriver {
public:
    KeyEveryFifth() : FakeFrameDriver(20000, 20000, nullptr) {}
    bool lastStandsAlone() const override { return sent() % 5 == 1; }
};

}  // namespace

// While the client holds a frame, newer ones are dropped whole; sending resumes with a frame that
// decodes alone.
TEST(ZVLiveSrc, FramesWaitingForTheClientAreBoundedAndSendingResumesOnAFrameThatStandsAlone) {
    PayloadPipeline run([] { return std::make_unique<KeyEveryFifth>(); });

    // The client takes what comes for 300 ms without letting go of it (15 camera frames).
    std::vector<GstSample*> held;
    std::vector<uint64_t> framesHeld;
    bool frameStarts = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        if (GstSample* sample = run.pull(20 * GST_MSECOND)) {
            if (frameStarts) {
                framesHeld.push_back(frameNumberOf(sample));
            }
            frameStarts = markerOf(sample);
            held.push_back(sample);
        }
    }
    ASSERT_FALSE(framesHeld.empty());
    EXPECT_EQ(framesHeld.size(), 1u) << "no more frames than allowed wait for the client";
    const uint64_t lastHeld = framesHeld.back();
    for (GstSample* sample : held) gst_sample_unref(sample);
    GstSample* next = run.pull();
    ASSERT_NE(next, nullptr);
    const uint64_t resumed = frameNumberOf(next);
    gst_sample_unref(next);
    EXPECT_GT(resumed, lastHeld + 1) << "frames were dropped";
    EXPECT_EQ(resumed % 5, 1u) << "resumed with a frame that stands alone";
}
