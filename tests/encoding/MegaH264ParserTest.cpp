// H.264 parser: start-code stripping, SPS/PPS/slice split, cuts and short remainders.
#include <gtest/gtest.h>

#include <string>

#include "FrameFeed.h"
#include "encoding/MegaH264Parser.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Four-byte Annex B start code; the parser strips it, so deliveries hold bare NAL units.
const Bytes kStart = {0, 0, 0, 1};

class H264ParserTest : public testing::Test {
protected:
    // The stream name and format set here appear in the drop message, as color/0_0_0_h264.
    H264ParserTest() : parser(feed.getter(), SensorCfg().setStream("color").setFormat("h264"), nullptr) {}

    // One parse; returns the delivered bytes and keeps the log.
    Bytes parseOnce() {
        testing::internal::CaptureStdout();
        // out() empties the delivery first, and bytes() fails the test unless frameSize matches
        // what was delivered.
        parser.parse(delivery.out());
        log = testing::internal::GetCapturedStdout();
        return delivery.bytes();
    }

    FrameFeed feed;
    MegaH264Parser parser;
    Delivery delivery{MegaH264Parser::kMaxDelivery};
    std::string log;
};

TEST_F(H264ParserTest, KeyFrameLeavesAsSpsPpsAndSlice) {
    const Bytes slice = {0x65, 0x88, 0x84, 0x00, 0x33};
    // One camera frame holding SPS, PPS and IDR slice; its time of 12345 ms becomes 12 s and
    // 345000 us.
    feed.push(cat({kStart, {0x67, 0xA, 0xB, 0xC}, kStart, {0x68, 0xD, 0xE, 0xF}, kStart, slice}), 12345);
    feed.push(cat({kStart, {0x41, 0x9A}}), 20000);

    // A key frame comes out over three parse calls, SPS first, PPS second and the slice third; the
    // rest stays in the parser between calls.
    EXPECT_EQ(parseOnce(), (Bytes{0x67, 0xA, 0xB, 0xC}));
    // Eight is the SPS with its start code: 4 + 4 bytes.
    EXPECT_EQ(log, "sps len = 8 \n");
    EXPECT_EQ(delivery.presentationTime.tv_sec, 12);
    EXPECT_EQ(delivery.presentationTime.tv_usec, 345000);

    EXPECT_EQ(parseOnce(), (Bytes{0x68, 0xD, 0xE, 0xF}));
    // The log shows the first five bytes of what remains after the SPS, its start code and the PPS
    // type byte in hex.
    EXPECT_EQ(log, "data---------[0] =0,data[1] =0,data[2] =0,data[3] =1,data[4] =68\n");
    EXPECT_EQ(parseOnce(), slice);
    EXPECT_EQ(delivery.presentationTime.tv_sec, 12) << "every part carries its frame's time";
    // The PPS and slice came from the held remainder, so only one frame was ever fetched.
    EXPECT_EQ(feed.calls, 1);

    EXPECT_EQ(parseOnce(), (Bytes{0x41, 0x9A}));
    EXPECT_EQ(delivery.presentationTime.tv_sec, 20);
    EXPECT_EQ(parser.pendingLength(), 0);
}

TEST_F(H264ParserTest, NonKeyAndShortFrames) {
    struct Case {
        Bytes frame;
        Bytes delivered;
    };
    // A start code with nothing after it, four-byte or three-byte, delivers zero bytes and leaves
    // nothing pending.
    const std::vector<Case> cases = {
        {cat({kStart, {0x41, 1, 2, 3}}), {0x41, 1, 2, 3}},
        {cat({kStart, {0x41}}), {0x41}},
        {kStart, {}},
        {{0, 0, 1}, {}},
    };
    for (const Case& c : cases) {
        feed.push(c.frame);
        EXPECT_EQ(parseOnce(), c.delivered);
        EXPECT_EQ(parser.pendingLength(), 0);
    }
}

TEST_F(H264ParserTest, NoFrameDeliversNothing) {
    // The getter returns null, so nothing is delivered and frameSize is set to 0.
    EXPECT_TRUE(parseOnce().empty());
    EXPECT_EQ(delivery.frameSize, 0u);
}

TEST_F(H264ParserTest, OversizedFrameIsDroppedWhole) {
    struct Case {
        size_t size;
        uint8_t nal;
        bool dropped;
    };
    // The limit counts the whole camera frame with its start code: 1500001 bytes is too big, while
    // 1500000 fits and delivers 1499996 bytes.
    const Case cases[] = {
        {1500001, 0x67, true},  // even a key frame is dropped, not split
        {1500001, 0x41, true},
        {1500000, 0x41, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes big(c.size, 0x5A);
        std::copy(kStart.begin(), kStart.end(), big.begin());
        big[4] = c.nal;
        feed.push(big);
        // This small frame follows each big one, so the test can check that a dropped frame leaves
        // nothing pending.
        feed.push(cat({kStart, {0x41, 7}}));
        const Bytes out = parseOnce();
        if (c.dropped) {
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(log, "data is too large\nframe of 1500001 bytes does not fit the 1500000-byte delivery buffer, "
                           "dropped: color/0_0_0_h264\n");
        } else {
            EXPECT_EQ(out.size(), c.size - 4);
        }
        EXPECT_EQ(parser.pendingLength(), 0);
        EXPECT_EQ(parseOnce(), (Bytes{0x41, 7})) << "the next frame follows";
    }
}

TEST_F(H264ParserTest, KeyFrameWithoutPpsIsDropped) {
    // A key frame whose SPS is followed straight by a slice, with no PPS, is dropped whole; its
    // log shows SPS length 0.
    feed.push(cat({kStart, {0x67, 1, 2, 3}, kStart, {0x65, 4}}));
    EXPECT_TRUE(parseOnce().empty());
    EXPECT_EQ(log, "sps len = 0 \n");
    EXPECT_EQ(parser.pendingLength(), 0);
}

// The PPS runs to the next start code, whatever its length; a bare start code behind it is dropped.
TEST_F(H264ParserTest, PpsEndsAtTheNextStartCode) {
    const Bytes slice = {0x65, 0x88, 0x84};
    struct Case {
        Bytes afterSps;
        Bytes pps;
        Bytes rest;  // the delivery after the PPS, empty when the next camera frame follows
    };
    // Cases vary the PPS length, whether a slice follows it, and whether a trailing start code
    // with no NAL ends the frame.
    const std::vector<Case> cases = {
        {cat({kStart, {0x68, 1, 2, 3}}), {0x68, 1, 2, 3}, {}},
        {cat({kStart, {0x68, 1, 2, 3, 4, 5}, kStart, slice}), {0x68, 1, 2, 3, 4, 5}, slice},  // a 6-byte PPS
        {cat({kStart, {0x68, 1, 2, 3, 9}}), {0x68, 1, 2, 3, 9}, {}},
        {cat({kStart, {0x68, 1, 2}, kStart, slice}), {0x68, 1, 2}, slice},
        {cat({kStart, {0x68, 1}}), {0x68, 1}, {}},
        {cat({kStart, {0x68, 1, 2, 3}, kStart}), {0x68, 1, 2, 3}, {}},
    };
    for (const Case& c : cases) {
        feed.push(cat({kStart, {0x67, 7}, c.afterSps}));
        feed.push(cat({kStart, {0x41, 5}}));
        EXPECT_EQ(parseOnce(), (Bytes{0x67, 7}));
        EXPECT_EQ(parseOnce(), c.pps);
        if (!c.rest.empty()) {
            EXPECT_EQ(parseOnce(), c.rest);
        }
        EXPECT_EQ(parser.pendingLength(), 0);
        // Once the key frame's parts are all out, the next parse fetches a new camera frame.
        EXPECT_EQ(parseOnce(), (Bytes{0x41, 5})) << "the next camera frame follows at once";
    }
}

}  // namespace
