// Stream receiving without a box: joining RTP payloads into frames, the payload a stream name
// chooses, and the C interface's stream calls on bad input and on a box that is not there.
#include <gst/rtp/gstrtpbuffer.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zvclient/StreamFrameAssembler.h"
#include "zvclient/StreamReceiver.h"
#include "zvclient/zvclient_c.h"

namespace {

using zvclient::StreamPayload;

// An RTP packet with the payload bytes and the marker bit.
GstBuffer* rtpPacket(const std::vector<uint8_t>& payload, bool marker) {
    GstBuffer* buffer = gst_rtp_buffer_new_allocate(static_cast<guint>(payload.size()), 0, 0);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp);
    std::memcpy(gst_rtp_buffer_get_payload(&rtp), payload.data(), payload.size());
    gst_rtp_buffer_set_marker(&rtp, marker);
    gst_rtp_buffer_unmap(&rtp);
    return buffer;
}

bool add(zvclient::StreamFrameAssembler& assembler, const std::vector<uint8_t>& payload, bool marker,
         std::vector<uint8_t>& frame) {
    GstBuffer* buffer = rtpPacket(payload, marker);
    const bool whole = assembler.add(buffer, frame);
    gst_buffer_unref(buffer);
    return whole;
}

}  // namespace

TEST(StreamFrameAssemblerTest, SkipsTheFrameInProgressAndJoinsTheNextUpToItsMarker) {
    gst_init(nullptr, nullptr);
    zvclient::StreamFrameAssembler assembler;
    std::vector<uint8_t> frame;
    EXPECT_FALSE(add(assembler, {9, 9}, true, frame)) << "the tail of a frame whose start was missed";
    EXPECT_FALSE(add(assembler, {1, 2}, false, frame));
    EXPECT_FALSE(add(assembler, {3}, false, frame));
    ASSERT_TRUE(add(assembler, {4, 5}, true, frame));
    EXPECT_EQ(frame, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    ASSERT_TRUE(add(assembler, {6}, true, frame));
    EXPECT_EQ(frame, (std::vector<uint8_t>{6})) << "nothing of the previous frame is left over";
    GstBuffer* notRtp = gst_buffer_new_allocate(nullptr, 3, nullptr);
    EXPECT_FALSE(assembler.add(notRtp, frame));
    gst_buffer_unref(notRtp);
}

TEST(StreamReceiverTest, TheStreamNameChoosesThePayload) {
    struct Case {
        const char* name;
        StreamPayload payload;
    };
    const Case cases[] = {
        {"depth/640_400_30_y16", StreamPayload::Raw}, {"depth/640_400_30_rle", StreamPayload::Raw},
        {"ir/640_400_30_rle", StreamPayload::Rle},    {"ir_l/640_400_30_mjpg", StreamPayload::Jpeg},
        {"ir_r/640_400_30_y8", StreamPayload::Raw},   {"color/1280_800_30_h264", StreamPayload::H264},
        {"color/1280_800_30_mjpg", StreamPayload::Raw}, {"depth/640_400_30_ldc", StreamPayload::Ldc},
        {"", StreamPayload::Raw},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zvclient::StreamReceiver::payloadFor(c.name), c.payload) << c.name;
    }
    EXPECT_EQ(zvclient::StreamReceiver::url("10.0.0.2", 8554, "depth/640_400_30_y16"),
              "rtsp://10.0.0.2:8554/depth/640_400_30_y16");
    EXPECT_EQ(zvclient::StreamReceiver::defaultPort("ir_r"), 8557);
    EXPECT_EQ(zvclient::StreamReceiver::defaultPort("sonar"), 0);
}

TEST(StreamReceiverTest, TheCInterfaceRefusesBadInputAndReportsAMissingBox) {
    zvc_stream* stream = nullptr;
    EXPECT_EQ(zvc_stream_open(nullptr, 0, "depth/640_400_30_y16", &stream), ZVC_ERR_ARGUMENT);
    EXPECT_EQ(zvc_stream_open("127.0.0.1", 0, "sonar/1_1_1_y8", &stream), ZVC_ERR_ARGUMENT) << "no default port";
    EXPECT_EQ(zvc_stream_open_url("rtsp://127.0.0.1:1/depth/640_400_30_y16", 6, &stream), ZVC_ERR_ARGUMENT);
    EXPECT_EQ(stream, nullptr);
    // Nothing listens on port 1 of this host's loopback: the stream fails and says why.
    ASSERT_EQ(zvc_stream_open_url("rtsp://127.0.0.1:1/depth/640_400_30_y16", ZVC_PAYLOAD_AUTO, &stream), ZVC_OK);
    zvc_frame_info info{};
    uint8_t pixels[16];
    int rc = 0;
    for (int i = 0; i < 40 && rc == 0; ++i) rc = zvc_stream_next(stream, &info, pixels, sizeof(pixels), 250);
    EXPECT_EQ(rc, ZVC_ERR_STREAM);
    char why[256];
    EXPECT_GT(zvc_stream_error(stream, why, sizeof(why)), 0u);
    EXPECT_EQ(zvc_stream_next(stream, nullptr, pixels, sizeof(pixels), 0), ZVC_ERR_ARGUMENT);
    zvc_stream_close(stream);
}

#if defined(ZV_SANITIZED)
// GLib's library constructor keeps a block LeakSanitizer cannot see the reference to; full
// allocation stacks let the suppression recognise it (GLib has no frame pointers).
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
// GStreamer, GLib and the libraries rtspsrc connects through are not built with ThreadSanitizer,
// so their own synchronisation is invisible to it; reports whose stacks run through them are not
// about this code's locking.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libgstreamer-1.0.so\nrace:libgstbase-1.0.so\nrace:libglib-2.0.so\nrace:libgobject-2.0.so\n"
           "race:libgio-2.0.so\nrace:libproxy.so\nrace:libgstrtsp-1.0.so\nrace:libgstrtp-1.0.so\n"
           "race:libgstapp-1.0.so\n";
}
#endif
