// Joins the RTP payloads of a raw-frame stream into whole frames, one per marker; the frame in
// progress when receiving starts is skipped.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <vector>

namespace zvclient {

class StreamFrameAssembler {
public:
    // Appends one RTP packet's payload to frame; true when the packet ended a frame.
    static bool appendPacket(GstBuffer* buffer, std::vector<uint8_t>& frame);
    // Takes one RTP packet; true with the whole frame moved into frame when the packet ended one.
    bool add(GstBuffer* buffer, std::vector<uint8_t>& frame);

private:
    bool mSynced = false;
    std::vector<uint8_t> mCurrent;
};

}  // namespace zvclient
