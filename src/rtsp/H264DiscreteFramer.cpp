// Annex B access units from NAL unit deliveries.
#include "rtsp/H264DiscreteFramer.h"

#include <algorithm>
#include <iterator>

#include "protocol/H264NalUnits.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr int kMaxHeldParameterSets = 4;

bool isParameterSet(uint8_t nalHeader) {
    const uint8_t type = protocol::h264NalType(nalHeader);
    return type == protocol::kH264NalSps || type == protocol::kH264NalPps;
}

}  // namespace

// Builds one access unit per call from up to five NAL units: parameter sets are appended and the
// loop continues, and the first slice ends it. If the source runs dry or room runs out, whatever
// is held, possibly only parameter sets, is returned.
unsigned H264DiscreteFramer::deliver(FrameDelivery& out, unsigned maxSize, uint64_t& cameraTimeUs) {
    bool parameterSets = false;
    for (int held = 0; held <= kMaxHeldParameterSets; ++held) {
        // Stops once no NAL byte would fit after another 4-byte start code.
        if (maxSize - out.size() <= sizeof kStartCode) {
            break;
        }
        FrameDelivery nal;
        // For example, with maxSize 1000 and 40 bytes already held, the next NAL may take 956
        // bytes.
        const unsigned room = maxSize - static_cast<unsigned>(out.size() + sizeof kStartCode);
        if (mSource->deliver(nal, room, cameraTimeUs) == 0 || nal.empty()) {
            break;  // nothing this time: hand over what is held (if anything)
        }
        const uint8_t header = nal.blocks().front().bytes()[0];
        const uint8_t type = protocol::h264NalType(header);
        mSeenSps = mSeenSps || type == protocol::kH264NalSps;
        mSeenPps = mSeenPps || type == protocol::kH264NalPps;
        // The flags latch for the framer's lifetime. Parameter sets held earlier in this call are
        // discarded along with the slice, but their flags stay set.
        if (!isParameterSet(header) && !(mSeenSps && mSeenPps)) {
            out.clear();
            return 0;  // a slice before the first SPS and PPS: nobody could decode it
        }
        out.appendBytes(kStartCode, sizeof kStartCode);
        out.appendAll(std::move(nal));
        if (!isParameterSet(header)) {
            // A slice counts as standalone when it is an IDR slice or leaves together with
            // parameter sets from this call.
            mLastStandsAlone = parameterSets || type == protocol::kH264NalIdrSlice;
            break;
        }
        parameterSets = true;
    }
    return static_cast<unsigned>(out.size());
}
