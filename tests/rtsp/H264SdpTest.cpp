// H.264 announcement: profile-level-id from the SPS, and no slice before both parameter sets.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "rtsp/H264DiscreteFramer.h"
#include "rtsp/H264SdpParameters.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Delivers scripted NAL units (without start codes), then nothing.
class ScriptedNals : public LiveFrameDriver {
public:
    // A unit larger than maxSize is neither delivered nor removed, so it blocks every unit behind
    // it.
    explicit ScriptedNals(std::deque<Bytes> nals) : mNals(std::move(nals)) {}
    unsigned deliver(FrameDelivery& out, unsigned maxSize, uint64_t&) override {
        if (mNals.empty() || mNals.front().size() > maxSize) return 0;
        // The shared_ptr is passed as the view's owner, keeping the bytes alive after the unit
        // leaves the deque.
        auto nal = std::make_shared<const Bytes>(std::move(mNals.front()));
        mNals.pop_front();
        out.appendView(nal->data(), nal->size(), nal);
        return static_cast<unsigned>(nal->size());
    }

private:
    std::deque<Bytes> mNals;
};

// By H.264, the low five bits of the first byte give the unit type: SPS 7, PPS 8, non-key slice 1
// and key (IDR) slice 5. SPS bytes 1–3 (42 C0 1F) are the profile-level-id.
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1F, 0xDA};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kSlice = {0x41, 0x9A, 0x02};
const Bytes kKeySlice = {0x65, 0x88, 0x84};

// Each unit gets the four-byte start code 00 00 00 01 in front of it.
Bytes annexB(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (const Bytes& n : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

}  // namespace

TEST(H264SdpParameters, ProfileLevelIdFromTheSps) {
    struct Case {
        const char* fmtp;
        const char* expected;
    };
    // Z0LAH9o= is 67 42 C0 1F DA; aM48gA== is 68 CE 3C 80.
    const Case cases[] = {
        {"96 packetization-mode=1;sprop-parameter-sets=Z0LAH9o=,aM48gA==",
         "96 profile-level-id=42c01f;packetization-mode=1;sprop-parameter-sets=Z0LAH9o=,aM48gA=="},
        {"96 packetization-mode=1;profile-level-id=640028;sprop-parameter-sets=Z0LAH9o=,aM48gA==",
         "96 packetization-mode=1;profile-level-id=640028;sprop-parameter-sets=Z0LAH9o=,aM48gA=="},
        {"96 packetization-mode=1", "96 packetization-mode=1"},
        {"96 sprop-parameter-sets=aM48gA==", "96 sprop-parameter-sets=aM48gA=="},  // first set no SPS
    };
    // profile-level-id is inserted right after the payload type as lowercase hex of SPS bytes 1–3,
    // giving 42c01f. An existing value is kept even when it disagrees with the SPS, and the line
    // stays unchanged without sprop sets or when the first set is no SPS.
    for (const Case& c : cases) {
        EXPECT_EQ(H264SdpParameters::withProfileLevelId(c.fmtp), c.expected) << c.fmtp;
    }
}

// The two slices before the parameter sets never leave. The SPS and PPS come out joined in front
// of the key slice in one buffer, then the last slice comes alone, so the six calls give two
// nonzero deliveries.
TEST(H264DiscreteFramer, NothingLeavesBeforeBothParameterSets) {
    H264DiscreteFramer framer(std::make_unique<ScriptedNals>(
        std::deque<Bytes>{kSlice, kSlice, kSps, kPps, kKeySlice, kSlice}));
    uint64_t t = 0;
    std::vector<Bytes> out;
    std::vector<bool> standsAlone;
    for (int i = 0; i < 6; ++i) {
        FrameDelivery delivery;
        unsigned n = framer.deliver(delivery, 4096, t);
        // The return value must equal the bytes put into the delivery on every call, including
        // calls that return 0.
        EXPECT_EQ(n, delivery.size());
        if (n > 0) {
            out.push_back(delivery.flatten());
            standsAlone.push_back(framer.lastStandsAlone());
        }
    }
    EXPECT_EQ(standsAlone, (std::vector<bool>{true, false})) << "a key frame decodes alone, a slice does not";
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], annexB({kSps, kPps, kKeySlice})) << "the first buffer carries both parameter sets";
    EXPECT_EQ(out[1], annexB({kSlice}));
}
