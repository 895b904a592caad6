// Client framing: request layout and the length of each reply form.
#include <gtest/gtest.h>

#include <vector>

#include "zvclient/ControlFrame.h"

using zvclient::ControlFrame;
using zvclient::ReplyForm;

TEST(ControlFrameTest, RequestCountsIdAndValueInWordsRoundedUp) {
    const std::vector<uint8_t> value{1, 2, 3};
    // Bytes: magic 0x52 0x42, size 4 words (4-byte id plus 3 value bytes is 7, rounded up to 4
    // two-byte words), opcode 4, request id 0x0102 as 2 1, id 1035 as 0x0B 0x04 0 0, then the
    // value unpadded.
    const std::vector<uint8_t> request = ControlFrame::request(4, 0x0102, 1035, value);
    EXPECT_EQ(request, (std::vector<uint8_t>{0x52, 0x42, 4, 0, 4, 0, 2, 1, 0x0B, 0x04, 0, 0, 1, 2, 3}));
    const std::vector<uint8_t> slice = ControlFrame::rawSliceRequest(9, 4033, 16, 512);
    // Id, offset 16 and count 512 are three 32-bit fields, 12 bytes or 6 words.
    EXPECT_EQ(ControlFrame::le16(slice, 2), 6);
    EXPECT_EQ(ControlFrame::le32(slice, 12), 16u);
    EXPECT_EQ(ControlFrame::le32(slice, 16), 512u);
}

TEST(ControlFrameTest, ReplyLengthFollowsTheForm) {
    struct Case {
        ReplyForm form;
        uint16_t size;
        uint16_t status;
        size_t rawCount;
        size_t length;
    };
    // Most forms give 8 + 2 × size, so Range with 11 gives 30; RawSlice gives 10 + rawCount, 522;
    // a 0xFFFF status cuts Range and RawSlice to the 10-byte status reply.
    const Case cases[] = {
        {ReplyForm::Status, 1, 0, 0, 10},     {ReplyForm::Value, 3, 0, 0, 14},
        {ReplyForm::Range, 11, 0, 0, 30},     {ReplyForm::Heartbeat, 5, 0, 0, 18},
        {ReplyForm::RawSlice, 256, 0, 512, 522}, {ReplyForm::Payload, 5, 0, 0, 18},
        {ReplyForm::Camera, 27, 0, 0, 62},    {ReplyForm::Range, 1, 0xFFFF, 0, 10},
        {ReplyForm::RawSlice, 1, 0xFFFF, 512, 10},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> first{0x52, 0x42};
        ControlFrame::putLe16(first, c.size);
        ControlFrame::putLe16(first, 1);
        ControlFrame::putLe16(first, 1);
        ControlFrame::putLe16(first, c.status);
        EXPECT_EQ(ControlFrame::replyLength(first, c.form, c.rawCount), c.length) << static_cast<int>(c.form);
    }
}

TEST(ControlFrameTest, ParseNeedsTenBytes) {
    // Nine bytes are one short of the head plus status word.
    EXPECT_FALSE(ControlFrame::parse(std::vector<uint8_t>(9, 0)).has_value());
    // Bytes 4–5 are the opcode, 6–7 the request id and 8–9 the status, so 0xFFFF makes ok() false.
    const auto reply = ControlFrame::parse(std::vector<uint8_t>{0x52, 0x42, 1, 0, 3, 0, 7, 0, 0xFF, 0xFF});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->opcode, 3);
    EXPECT_EQ(reply->requestId, 7);
    EXPECT_FALSE(reply->ok());
}
