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

const Bytes kStart = {0, 0, 0, 1};

class H264ParserTest : public testing::Test {
protected:
    H264ParserTest() : parser(feed.getter(), SensorCfg().setStream("color").setFormat("h264"), nullptr) {}

    // One parse; returns the delivered bytes and keeps the log.
    Bytes parseOnce() {
        testing::internal::CaptureStdout();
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
    feed.push(cat({kStart, {0x67, 0xA, 0xB, 0xC}, kStart, {0x68, 0xD, 0xE, 0xF}, kStart, slice}), 12345);
    feed.push(cat({kStart, {0x41, 0x9A}}), 20000);

    EXPECT_EQ(parseOnce(), (Bytes{0x67, 0xA, 0xB, 0xC}));
    EXPECT_EQ(log, "sps len = 8 \n");
    EXPECT_EQ(delivery.presentationTime.tv_sec, 12);
    EXPECT_EQ(delivery.presentationTime.tv_usec, 345000);

    EXPECT_EQ(parseOnce(), (Bytes{0x68, 0xD, 0xE, 0xF}));
    EXPECT_EQ(log, "data---------[0] =0,data[1] =0,data[2] =0,data[3] =1,data[4] =68\n");
    EXPECT_EQ(parseOnce(), slice);
    EXPECT_EQ(delivery.presentationTime.tv_sec, 12) << "every part carries its frame's time";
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
    EXPECT_TRUE(parseOnce().empty());
    EXPECT_EQ(delivery.frameSize, 0u);
}

TEST_F(H264ParserTest, OversizedFrameIsCut) {
    Bytes big(1500001, 0x5A);
    std::copy(kStart.begin(), kStart.end(), big.begin());
    big[4] = 0x67;  // even a key frame is cut, not split
    feed.push(big);
    const Bytes out = parseOnce();
    EXPECT_EQ(out.size(), 1500000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), big.begin()));
    EXPECT_EQ(log, "data is too large\n");
    EXPECT_EQ(parser.pendingLength(), 0);
}

TEST_F(H264ParserTest, KeyFrameWithoutPpsIsDropped) {
    feed.push(cat({kStart, {0x67, 1, 2, 3}, kStart, {0x65, 4}}));
    EXPECT_TRUE(parseOnce().empty());
    EXPECT_EQ(log, "sps len = 0 \n");
    EXPECT_EQ(parser.pendingLength(), 0);
}

// Remainders behind the SPS: exactly the PPS, the PPS plus 1 to 4 stray bytes, a PPS cut short.
TEST_F(H264ParserTest, ShortRemaindersNeverBlockTheStream) {
    struct Case {
        Bytes afterSps;
        Bytes pps;
    };
    const std::vector<Case> cases = {
        {cat({kStart, {0x68, 1, 2, 3}}), {0x68, 1, 2, 3}},
        {cat({kStart, {0x68, 1, 2, 3, 9}}), {0x68, 1, 2, 3}},
        {cat({kStart, {0x68, 1, 2, 3, 9, 9, 9, 9}}), {0x68, 1, 2, 3}},
        {cat({kStart, {0x68, 1}}), {0x68, 1}},
    };
    for (const Case& c : cases) {
        feed.push(cat({kStart, {0x67, 7}, c.afterSps}));
        feed.push(cat({kStart, {0x41, 5}}));
        EXPECT_EQ(parseOnce(), (Bytes{0x67, 7}));
        EXPECT_EQ(parseOnce(), c.pps);
        EXPECT_EQ(parser.pendingLength(), 0);
        EXPECT_EQ(parseOnce(), (Bytes{0x41, 5})) << "the next camera frame follows at once";
    }
}

}  // namespace
