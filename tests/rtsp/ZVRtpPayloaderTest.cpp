// Frame packetisation: packet sizes, marker bits, payload type and camera-clock RTP timestamps.
#include "rtsp/ZVRtpPayloader.h"

#include <gst/app/gstappsink.h>
#include <gst/rtp/rtp.h>
#include <gtest/gtest.h>

#include <vector>

#include "FakeFrameDriver.h"
#include "rtsp/GObjectPtr.h"
#include "rtsp/ZVLiveSrc.h"

namespace {

// One RTP packet as received; size includes the 12-byte RTP header.
struct Packet {
    gsize size;
    bool marker;
    guint8 pt;
    guint32 timestamp;
};

// Pulls packets until it has seen `frames` marker bits. A 2 s pull that times out ends the loop,
// so a stalled pipeline returns fewer packets instead of hanging the test.
std::vector<Packet> runFrames(unsigned frameSize, int frames, int pt) {
    gst_init(nullptr, nullptr);
    GObjectPtr<GstElement> pipeline(gst_pipeline_new(nullptr));
    GstElement* src = ZVLiveSrc::create(
        [frameSize, frames] { return std::make_unique<FakeFrameDriver>(frameSize, 33000, nullptr, frames); },
        ZVRtpPayloader::kFrameCaps, ZVLiveSrc::kFirstFrameWaitMs, frames + 1);  // packets only: no frame dropped
    GstElement* pay = ZVRtpPayloader::create("pay0", pt, "ZV_FMT_Y16");
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), src, pay, sink, nullptr);
    EXPECT_TRUE(gst_element_link_many(src, pay, sink, nullptr));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::vector<Packet> packets;
    int markers = 0;
    while (markers < frames) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 2 * GST_SECOND);
        if (sample == nullptr) {
            break;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        // A buffer that does not map as RTP is dropped without counting, which shows up as a wrong
        // packet count in the caller.
        if (gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
            Packet p{gst_buffer_get_size(buffer), gst_rtp_buffer_get_marker(&rtp) != 0,
                     gst_rtp_buffer_get_payload_type(&rtp), gst_rtp_buffer_get_timestamp(&rtp)};
            markers += p.marker ? 1 : 0;
            packets.push_back(p);
            gst_rtp_buffer_unmap(&rtp);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return packets;
}

}  // namespace

// A 8192-byte packet minus the 12-byte header leaves 8180 payload bytes. Since 30000 = 3 × 8180 +
// 5460, the frame needs three full packets and a 5472-byte last one that carries the marker.
TEST(ZVRtpPayloader, ThirtyThousandBytesLeaveInFourPacketsMarkerOnLast) {
    std::vector<Packet> packets = runFrames(30000, 1, 99);
    ASSERT_EQ(packets.size(), 4u);
    gsize payloadTotal = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_LE(packets[i].size, ZVRtpPayloader::kMaxPacketSize);
        EXPECT_EQ(packets[i].marker, i == 3) << i;
        EXPECT_EQ(packets[i].pt, 99);
        EXPECT_EQ(packets[i].timestamp, packets[0].timestamp);
        // This subtraction assumes the fixed 12-byte header with no CSRC list or extension.
        payloadTotal += packets[i].size - 12;
    }
    EXPECT_EQ(packets[0].size, 8192u);
    EXPECT_EQ(payloadTotal, 30000u);
}

// Each 100-byte frame fits one 112-byte packet, so every packet ends a frame and carries the
// marker.
TEST(ZVRtpPayloader, SmallFramesOnePacketEachTimestampsFollowCameraClock) {
    std::vector<Packet> packets = runFrames(100, 4, 102);
    ASSERT_EQ(packets.size(), 4u);
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_TRUE(packets[i].marker);
        EXPECT_EQ(packets[i].size, 112u);
        if (i > 0) {
            // 33 ms of camera time at 90 kHz.
            EXPECT_EQ(packets[i].timestamp - packets[i - 1].timestamp, 2970u) << i;
        }
    }
}

// 16360 bytes fill exactly two 8180-byte payloads, so the frame must end on the second full packet
// rather than on a zero-length third.
TEST(ZVRtpPayloader, ExactMultipleOfPacketPayloadHasNoEmptyTail) {
    std::vector<Packet> packets = runFrames(8180 * 2, 1, 97);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].size, 8192u);
    EXPECT_EQ(packets[1].size, 8192u);
    EXPECT_TRUE(packets[1].marker);
}

#if defined(ZV_SANITIZED)
// GStreamer and GLib are not built with ThreadSanitizer, so their own synchronisation is invisible
// to it; reports whose stacks run through them are not about this code's locking.
extern "C" const char* __tsan_default_suppressions() {
    // ThreadSanitizer reads this newline-separated list of suppression rules when the process
    // starts.
    return "race:libgstreamer-1.0.so\nrace:libgstbase-1.0.so\nrace:libglib-2.0.so\nrace:libgobject-2.0.so\n"
           "race:libgstrtp-1.0.so\nrace:libgstapp-1.0.so\n";
}
#endif
