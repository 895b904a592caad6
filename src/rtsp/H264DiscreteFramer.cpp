// Annex B access units from NAL unit deliveries.
#include "rtsp/H264DiscreteFramer.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr int kMaxHeldParameterSets = 4;

bool isParameterSet(uint8_t nalHeader) {
    const int type = nalHeader & 0x1f;
    return type == 7 || type == 8;
}

}  // namespace

unsigned H264DiscreteFramer::deliver(uint8_t* to, unsigned maxSize, uint64_t& cameraTimeUs) {
    unsigned used = 0;
    for (int held = 0; held <= kMaxHeldParameterSets; ++held) {
        if (maxSize - used <= sizeof kStartCode) {
            break;
        }
        uint8_t* nal = to + used + sizeof kStartCode;
        unsigned n = mSource->deliver(nal, maxSize - used - static_cast<unsigned>(sizeof kStartCode), cameraTimeUs);
        if (n == 0) {
            break;  // nothing this time: hand over what is held (if anything)
        }
        const int type = nal[0] & 0x1f;
        mSeenSps = mSeenSps || type == 7;
        mSeenPps = mSeenPps || type == 8;
        if (!isParameterSet(nal[0]) && !(mSeenSps && mSeenPps)) {
            return 0;  // a slice before the first SPS and PPS: nobody could decode it
        }
        std::copy(std::begin(kStartCode), std::end(kStartCode), to + used);
        used += static_cast<unsigned>(sizeof kStartCode) + n;
        if (!isParameterSet(nal[0])) {
            break;
        }
    }
    return used;
}
