// The live source refuses a stream that cannot start and one whose first frame never comes.
#include "rtsp/ZVLiveSrc.h"

#include <gst/app/gstappsink.h>
#include <gst/rtp/rtp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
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

namespace {

GstElement* newPipeline() {
    gst_init(nullptr, nullptr);
    return gst_pipeline_new(nullptr);
}

// Live source, frame payloader and an appsink that, like the sink sending to a client, keeps the
// last sample it handed out. play() starts it; it stops when it goes.
struct PacketPipeline {
    GObjectPtr<GstElement> pipeline{newPipeline()};
    GstElement* sink = gst_element_factory_make("appsink", nullptr);

    explicit PacketPipeline(LiveFrameDriverFactory factory) {
        GstElement* src = ZVLiveSrc::create(std::move(factory), ZVRtpPayloader::kFrameCaps);
        GstElement* pay = ZVRtpPayloader::create("pay0", 98, "ZV_FMT_Y16");
        g_object_set(sink, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline.get()), src, pay, sink, nullptr);
        EXPECT_TRUE(gst_element_link_many(src, pay, sink, nullptr));
    }
    ~PacketPipeline() { stop(); }
    void play() { gst_element_set_state(pipeline.get(), GST_STATE_PLAYING); }
    void stop() {
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
};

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

// A frame leaves the payloader without being copied: every packet's payload points into the
// driver's own bytes, which stay alive until the last packet is let go.
TEST(ZVLiveSrc, FrameBytesReachThePacketsUncopied) {
    static constexpr unsigned kFrameSize = 30000;
    auto driverSlot = std::make_shared<FakeFrameDriver*>(nullptr);
    const ZVLiveSrc::DeliveryStats before = ZVLiveSrc::deliveryStats();
    PacketPipeline run([driverSlot]() -> std::unique_ptr<LiveFrameDriver> {
        auto driver = std::make_unique<FakeFrameDriver>(kFrameSize, 33000, nullptr, 1);
        *driverSlot = driver.get();
        return driver;
    });
    GstElement* sink = run.sink;
    run.play();

    std::vector<GstSample*> packets;
    size_t payloadBytes = 0;
    bool marker = false;
    while (!marker) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 2 * GST_SECOND);
        ASSERT_NE(sample, nullptr);
        packets.push_back(sample);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        ASSERT_TRUE(gst_rtp_buffer_map(gst_sample_get_buffer(sample), GST_MAP_READ, &rtp));
        marker = gst_rtp_buffer_get_marker(&rtp);
        payloadBytes += gst_rtp_buffer_get_payload_len(&rtp);
        gst_rtp_buffer_unmap(&rtp);
    }
    EXPECT_EQ(payloadBytes, kFrameSize);
    std::shared_ptr<const std::vector<uint8_t>> frame = (*driverSlot)->lastFrame.lock();
    ASSERT_NE(frame, nullptr) << "the packets keep the frame alive";
    const uint8_t* begin = frame->data();
    for (GstSample* sample : packets) {
        // The payload is the packet's second memory: the RTP header is the first.
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        ASSERT_EQ(gst_buffer_n_memory(buffer), 2u);
        GstMapInfo map;
        ASSERT_TRUE(gst_memory_map(gst_buffer_peek_memory(buffer, 1), &map, GST_MAP_READ));
        EXPECT_GE(map.data, begin);
        EXPECT_LE(map.data + map.size, begin + kFrameSize);
        gst_memory_unmap(gst_buffer_peek_memory(buffer, 1), &map);
    }
    const ZVLiveSrc::DeliveryStats after = ZVLiveSrc::deliveryStats();
    EXPECT_EQ(after.referencedBytes - before.referencedBytes, kFrameSize);
    EXPECT_EQ(after.copiedBytes, before.copiedBytes);

    std::weak_ptr<const std::vector<uint8_t>> watch = frame;
    frame.reset();
    run.stop();
    run.pipeline.reset();
    EXPECT_FALSE(watch.expired()) << "still held by the packets";
    for (GstSample* sample : packets) gst_sample_unref(sample);
    EXPECT_TRUE(watch.expired());
}

// A client that takes every packet as it comes gets frame after frame at the default bound, though
// the sink keeps the last packets it handed out (and with them their frame).
TEST(ZVLiveSrc, AClientThatKeepsUpGetsFrameAfterFrame) {
    PacketPipeline run([] { return std::make_unique<FakeFrameDriver>(20000, 20000, nullptr); });
    GstElement* sink = run.sink;
    run.play();
    int frames = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (frames < 10 && std::chrono::steady_clock::now() < until) {
        if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND)) {
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            if (gst_rtp_buffer_map(gst_sample_get_buffer(sample), GST_MAP_READ, &rtp)) {
                frames += gst_rtp_buffer_get_marker(&rtp) ? 1 : 0;
                gst_rtp_buffer_unmap(&rtp);
            }
            gst_sample_unref(sample);
        }
    }
    EXPECT_EQ(frames, 10) << "frames stopped coming";
}

namespace {

// Takes every packet that comes and lets go of it at once, as the sink sending to a client does.
struct FrameTaker {
    GstElement* sink;
    bool frameStarts = true;

    // The numbers of the frames that started within `wait`.
    std::vector<uint64_t> take(std::chrono::milliseconds wait) {
        std::vector<uint64_t> numbers;
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_MSECOND);
            if (sample == nullptr) continue;
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            if (gst_rtp_buffer_map(gst_sample_get_buffer(sample), GST_MAP_READ, &rtp)) {
                if (frameStarts) {
                    uint64_t number = 0;
                    memcpy(&number, gst_rtp_buffer_get_payload(&rtp), sizeof number);
                    numbers.push_back(number);
                }
                frameStarts = gst_rtp_buffer_get_marker(&rtp);
                gst_rtp_buffer_unmap(&rtp);
            }
            gst_sample_unref(sample);
        }
        return numbers;
    }
};

}  // namespace

// Over a connection that reports what it has written, one frame waits: the next is taken from the
// camera only once the last is reported sent. A connection that stops reporting is counted by the
// frames' memories again after a while, so the stream never stops for good.
TEST(ZVLiveSrc, OverAReportingConnectionOneFrameWaitsUntilReportedSent) {
    PacketPipeline run([] { return std::make_unique<FakeFrameDriver>(20000, 20000, nullptr); });
    GstElement* sink = run.sink;
    EXPECT_FALSE(ZVLiveSrc::sentReporter(run.sink)) << "no live source there";
    const std::function<void()> reportSent = ZVLiveSrc::sentReporter(run.pipeline.get());
    ASSERT_TRUE(reportSent);
    run.play();

    FrameTaker client{sink};
    const std::vector<uint64_t> unreported = client.take(std::chrono::milliseconds(300));
    ASSERT_EQ(unreported.size(), 1u) << "one frame until it is reported sent (15 came from the camera)";
    reportSent();
    const std::vector<uint64_t> next = client.take(std::chrono::milliseconds(300));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_GT(next.front(), unreported.front() + 1) << "the freshest frame, not the next in line";

    // No report for longer than the stall bound: frames flow again.
    std::this_thread::sleep_for(std::chrono::milliseconds(ZVLiveSrc::kSentReportStallMs));
    EXPECT_GE(client.take(std::chrono::milliseconds(500)).size(), 5u);
}

// A frame is not taken from the camera while the client's socket still holds bytes the client has
// not taken: on a weak link they wait in the network, and a new frame would wait behind them.
TEST(ZVLiveSrc, NoFrameWhileTheClientsSocketHoldsUnreadBytes) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::vector<char> backlog(2 * ZVLiveSrc::kMaxQueuedBytes, 'x');
    ASSERT_EQ(send(pair[0], backlog.data(), backlog.size(), MSG_DONTWAIT), static_cast<ssize_t>(backlog.size()));

    PacketPipeline run([] { return std::make_unique<FakeFrameDriver>(20000, 20000, nullptr); });
    GstElement* sink = run.sink;
    const std::function<void()> reportSent = ZVLiveSrc::sentReporter(run.pipeline.get(), pair[0]);
    ASSERT_TRUE(reportSent);
    close(pair[0]);  // the source keeps its own duplicate
    run.play();

    FrameTaker client{sink};
    EXPECT_TRUE(client.take(std::chrono::milliseconds(300)).empty());
    std::vector<char> taken(backlog.size());
    ASSERT_EQ(recv(pair[1], taken.data(), taken.size(), MSG_WAITALL), static_cast<ssize_t>(taken.size()));
    EXPECT_EQ(client.take(std::chrono::milliseconds(300)).size(), 1u);
    close(pair[1]);
}

namespace {

// Frames numbered from 1 in their first bytes; every fifth (1, 6, 11, ...) decodes alone.
class KeyEveryFifth : public FakeFrameDriver {
public:
    KeyEveryFifth() : FakeFrameDriver(64, 20000, nullptr) {}
    bool lastStandsAlone() const override { return sent() % 5 == 1; }
};

uint64_t frameNumberOf(GstSample* sample) {
    uint64_t number = 0;
    gst_buffer_extract(gst_sample_get_buffer(sample), 0, &number, sizeof number);
    return number;
}

}  // namespace

// While the client holds a frame, newer ones are dropped whole; sending resumes with a frame that
// decodes alone.
TEST(ZVLiveSrc, FramesWaitingForTheClientAreBoundedAndSendingResumesOnAFrameThatStandsAlone) {
    gst_init(nullptr, nullptr);
    GObjectPtr<GstElement> pipeline(gst_pipeline_new(nullptr));
    // Two: the sink keeps the frame it prerolled with, as the media's sinks do.
    GstElement* src = ZVLiveSrc::create([] { return std::make_unique<KeyEveryFifth>(); }, ZVRtpPayloader::kFrameCaps,
                                        5000, 2);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), src, sink, nullptr);
    ASSERT_TRUE(gst_element_link(src, sink));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);

    // The client takes what comes for 300 ms without letting go of it (15 camera frames).
    std::vector<GstSample*> held;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_MSECOND)) {
            held.push_back(sample);
        }
    }
    ASSERT_FALSE(held.empty());
    EXPECT_LE(held.size(), 2u) << "no more frames than allowed wait for the client";
    const uint64_t lastHeld = frameNumberOf(held.back());
    for (GstSample* sample : held) gst_sample_unref(sample);
    GstSample* next = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 2 * GST_SECOND);
    ASSERT_NE(next, nullptr);
    const uint64_t resumed = frameNumberOf(next);
    gst_sample_unref(next);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    EXPECT_GT(resumed, lastHeld + 1) << "frames were dropped";
    EXPECT_EQ(resumed % 5, 1u) << "resumed with a frame that stands alone";
}
