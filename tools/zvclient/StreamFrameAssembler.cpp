// Joins the RTP payloads of a raw-frame stream into whole frames.
#include "zvclient/StreamFrameAssembler.h"

#include <gst/rtp/gstrtpbuffer.h>

namespace zvclient {

bool StreamFrameAssembler::appendPacket(GstBuffer* buffer, std::vector<uint8_t>& frame) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    // A null buffer, or one that does not map as RTP, appends nothing and counts as not ending a
    // frame.
    if (buffer == nullptr || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return false;
    const auto* payload = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
    frame.insert(frame.end(), payload, payload + gst_rtp_buffer_get_payload_len(&rtp));
    const bool marker = gst_rtp_buffer_get_marker(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    return marker;
}

bool StreamFrameAssembler::add(GstBuffer* buffer, std::vector<uint8_t>& frame) {
    if (!appendPacket(buffer, mCurrent)) return false;
    // Only a marker that follows an earlier marker closes a whole frame. The bytes up to the first
    // marker are dropped, because that frame began before receiving started.
    const bool whole = mSynced;
    mSynced = true;
    if (whole) frame = std::move(mCurrent);
    mCurrent.clear();
    return whole;
}

}  // namespace zvclient
