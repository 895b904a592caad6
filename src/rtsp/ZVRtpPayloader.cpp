// RTP payloader of the non-H.264 streams (a GstRTPBasePayload subclass).
#include "rtsp/ZVRtpPayloader.h"

#include <gst/rtp/rtp.h>

#include <algorithm>

#include "common/Log.h"

namespace {

// Instance data of the payloader. `encodingName` starts as nullptr, is set to an owned copy by
// create and is freed in finalize.
struct ZvRtpPay {
    GstRTPBasePayload parent;
    gchar* encodingName;
};

struct ZvRtpPayClass {
    GstRTPBasePayloadClass parent_class;
};

GType zv_rtp_pay_get_type();
G_DEFINE_TYPE(ZvRtpPay, zv_rtp_pay, GST_TYPE_RTP_BASE_PAYLOAD)

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-zv-frame"));
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-rtp, clock-rate = (int) 90000"));

// Ignores the incoming caps and always announces dynamic-free VIDEO RTP at 90000 Hz under
// `encodingName`, so create must have set the name before caps arrive.
gboolean setCaps(GstRTPBasePayload* payload, GstCaps*) {
    auto* self = reinterpret_cast<ZvRtpPay*>(payload);
    gst_rtp_base_payload_set_options(payload, "VIDEO", FALSE, self->encodingName, 90000);
    return gst_rtp_base_payload_set_outcaps(payload, nullptr);
}

// One RTP packet: a fresh header followed by a shared slice of the frame. A new header has its
// marker bit clear, so only the last packet's header is mapped to set it; the slice's memories go
// straight into the packet, without a buffer of their own to build and merge for every packet.
GstBuffer* packet(GstRTPBasePayload* payload, GstBuffer* frame, gsize offset, gsize length, bool last) {
    // Header only: zero payload, padding and CSRC bytes; the frame's memories are appended
    // afterwards.
    GstBuffer* out = gst_rtp_base_payload_allocate_output_buffer(payload, 0, 0, 0);
    if (last) {
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (gst_rtp_buffer_map(out, GST_MAP_WRITE, &rtp)) {
            gst_rtp_buffer_set_marker(&rtp, TRUE);
            gst_rtp_buffer_unmap(&rtp);
        }
    }
    GST_BUFFER_PTS(out) = GST_BUFFER_PTS(frame);
    // Shares the frame's memory for the range offset..offset+length instead of copying bytes.
    gst_buffer_copy_into(out, frame, GST_BUFFER_COPY_MEMORY, offset, length);
    return out;
}

GstFlowReturn handleBuffer(GstRTPBasePayload* payload, GstBuffer* frame) {
    gsize size = gst_buffer_get_size(frame);
    // Room left after a 12-byte RTP header with no CSRC. With an MTU of 1400, maxPayload is 1388,
    // and a 3000-byte frame becomes packets of 1388, 1388 and 224 bytes, with the marker bit only
    // on the last.
    guint maxPayload = gst_rtp_buffer_calc_payload_len(GST_RTP_BASE_PAYLOAD_MTU(payload), 0, 0);
    // An empty frame, or an MTU no larger than the header, is dropped without error, so nothing is
    // sent for it.
    if (size == 0 || maxPayload == 0) {
        gst_buffer_unref(frame);
        return GST_FLOW_OK;
    }
    // Sized to the rounded-up packet count, e.g. (3000 + 1387) / 1388 = 3.
    GstBufferList* list = gst_buffer_list_new_sized((size + maxPayload - 1) / maxPayload);
    for (gsize offset = 0; offset < size; offset += maxPayload) {
        gsize length = std::min<gsize>(maxPayload, size - offset);
        gst_buffer_list_add(list, packet(payload, frame, offset, length, offset + length == size));
    }
    // Safe to drop here because each packet already holds its own references to the shared
    // memories.
    gst_buffer_unref(frame);
    return gst_rtp_base_payload_push_list(payload, list);
}

void finalize(GObject* object) {
    auto* self = reinterpret_cast<ZvRtpPay*>(object);
    Log::outf("[%d]begin to delete m_fFmtpSDPLine !\n", 65);
    g_free(self->encodingName);
    G_OBJECT_CLASS(zv_rtp_pay_parent_class)->finalize(object);
}

void zv_rtp_pay_class_init(ZvRtpPayClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    gst_element_class_set_static_metadata(elementClass, "ZV frame payloader", "Codec/Payloader/Network/RTP",
                                          "Splits camera frames into RTP packets", "camera server");
    GstRTPBasePayloadClass* payloadClass = GST_RTP_BASE_PAYLOAD_CLASS(klass);
    payloadClass->set_caps = setCaps;
    payloadClass->handle_buffer = handleBuffer;
}

void zv_rtp_pay_init(ZvRtpPay* self) { self->encodingName = nullptr; }

}  // namespace

// Name, payload type and MTU are set as properties at construction; the encoding name is copied,
// so the caller's string need not outlive the element.
GstElement* ZVRtpPayloader::create(const char* name, int pt, const std::string& encodingName) {
    auto* self = static_cast<ZvRtpPay*>(g_object_new(zv_rtp_pay_get_type(), "name", name, "pt", pt, "mtu",
                                                     kMaxPacketSize, nullptr));
    self->encodingName = g_strdup(encodingName.c_str());
    return GST_ELEMENT(self);
}
