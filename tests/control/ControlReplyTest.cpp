// Reply forms of the control channel: exact bytes of each form, and the bounds of the buffer.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "RequestBytes.h"
#include "control/ControlReply.h"

using control::ControlReply;
using control::ControlRequest;

namespace {

// One reply form under test: the name labels a failure, build writes that form into the given
// ControlReply for the given request and returns the reply length, and expected holds the exact
// bytes that length must cover.
struct FormCase {
    const char* name;
    std::function<size_t(ControlReply&, const ControlRequest&)> build;
    std::vector<uint8_t> expected;
};

// Builds the 10-byte reply header the forms are checked against: the bytes 52 42 (the same 0x4252
// that requestBytes writes little-endian), then size, opcode, request id and status as 16-bit
// little-endian words. The request id is fixed at 0x1234 to match the request built in the test.
std::vector<uint8_t> header(uint16_t size, uint16_t opcode, uint16_t status) {
    std::vector<uint8_t> out{0x52, 0x42};
    appendLe16(out, size);
    appendLe16(out, opcode);
    appendLe16(out, 0x1234);
    appendLe16(out, status);
    return out;
}

// Takes a by value so it can append b and return the joined bytes without changing either caller's
// vector.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// In the expected sizes, every form except the raw slice counts the status word plus its body in
// 16-bit words, rounded down. Examples: status only (2+0)/2 = 1, a value (2+4)/2 = 3, a 5-byte
// payload (2+5)/2 = 3, five range elements (2+20)/2 = 11. The raw slice of the same 5 bytes
// expects size 2.
TEST(ControlReplyTest, EachFormHasItsExactBytes) {
    const std::vector<uint8_t> body{1, 2, 3, 4, 5};
    const uint32_t elements[5] = {10, 11, 12, 13, 14};
    // All forms echo opcode 9 except the heartbeat, which replies with opcode 5 and eight zero
    // bytes. The value 0x01020304 is written low byte first as 4 3 2 1. The range writes its last
    // two elements swapped, so 10 11 12 13 14 becomes 10 11 12 14 13.
    const std::vector<FormCase> cases = {
        {"status ok", [](ControlReply& r, const ControlRequest& q) { return r.status(q, 0); }, header(1, 9, 0)},
        {"status failed", [](ControlReply& r, const ControlRequest& q) { return r.status(q, 0xFFFF); },
         header(1, 9, 0xFFFF)},
        {"payload of 5", [&](ControlReply& r, const ControlRequest& q) { return r.payload(q, body); },
         concat(header(3, 9, 0), body)},
        {"value", [](ControlReply& r, const ControlRequest& q) { return r.value(q, 0x01020304); },
         concat(header(3, 9, 0), {4, 3, 2, 1})},
        {"raw slice of 5", [&](ControlReply& r, const ControlRequest& q) { return r.rawSlice(q, body); },
         concat(header(2, 9, 0), body)},
        {"range in the order 0 1 2 4 3", [&](ControlReply& r, const ControlRequest& q) { return r.range(q, elements); },
         concat(header(11, 9, 0), le32Bytes({10, 11, 12, 14, 13}))},
        {"heartbeat", [](ControlReply& r, const ControlRequest& q) { return r.heartbeat(q); },
         concat(header(5, 5, 0), std::vector<uint8_t>(8, 0))},
    };
    const std::vector<uint8_t> request = requestBytes(9, 1, {}, 0x1234);
    for (const FormCase& c : cases) {
        // Each form gets a fresh zeroed buffer, so bytes from an earlier case cannot make a later
        // one match.
        std::array<uint8_t, 1024> out{};
        ControlReply reply(out);
        const size_t length = c.build(reply, ControlRequest(request));
        // Only the first length bytes are compared; the cast turns the length into the iterator's
        // signed offset type.
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(length)), c.expected) << c.name;
    }
}

// With a 1024-byte buffer the largest body is 1024 - 10 = 1014 bytes. A 1014-byte payload fills
// the buffer exactly. A 1015-byte payload is replaced by a bare 10-byte header whose status at
// offset 8 is 0xFFFF, and rawSlice refuses the same length the same way.
TEST(ControlReplyTest, BodiesThatDoNotFitBecomeFailureStatus) {
    const std::vector<uint8_t> request = requestBytes(3, 1000);
    std::array<uint8_t, 1024> out{};
    ControlReply reply(out);
    EXPECT_EQ(reply.maxBody(), 1014u);
    const std::vector<uint8_t> fits(1014, 0xAB);
    const std::vector<uint8_t> tooLong(1015, 0xAB);
    EXPECT_EQ(reply.payload(ControlRequest(request), fits), 1024u);
    EXPECT_EQ(reply.payload(ControlRequest(request), tooLong), 10u);
    EXPECT_EQ(le16At(std::vector<uint8_t>(out.begin(), out.begin() + 10), 8), 0xFFFF);
    EXPECT_EQ(reply.rawSlice(ControlRequest(request), tooLong), 10u);
}

// The reply sees only the first 9 bytes, one fewer than a header. Both forms return 0, and the
// 0xEE sentinel at index 9, just past the view, must be untouched.
TEST(ControlReplyTest, TinyBufferIsNeverOverrun) {
    const std::vector<uint8_t> request = requestBytes(1, 13);
    std::array<uint8_t, 12> out{};
    out.fill(0xEE);
    ControlReply reply(std::span<uint8_t>(out).first(9));
    const uint32_t elements[5] = {};
    EXPECT_EQ(reply.status(ControlRequest(request), 0), 0u);
    EXPECT_EQ(reply.range(ControlRequest(request), elements), 0u);
    EXPECT_EQ(out[9], 0xEE);
}

// A request holds an 8-byte header, the id at offsets 8 to 11 and the value from 12, all
// little-endian. Cut to 10 bytes, only 44 33 of the id arrive, so the id reads as 0x3344 and the
// value as 0. An empty request reads opcode 0 and reports no room for a value.
TEST(ControlRequestTest, FieldsPastTheReceivedBytesReadAsZero) {
    std::vector<uint8_t> bytes = requestBytes(2, 0x11223344, {0x55, 0x66, 0x77, 0x88});
    const ControlRequest whole(bytes);
    EXPECT_EQ(whole.propertyId(), 0x11223344u);
    EXPECT_EQ(whole.u32At(12), 0x88776655u);
    const ControlRequest cut(std::span<const uint8_t>(bytes).first(10));
    EXPECT_EQ(cut.propertyId(), 0x3344u);
    EXPECT_EQ(cut.u32At(12), 0u);
    const ControlRequest empty(std::span<const uint8_t>{});
    EXPECT_EQ(empty.opcode(), 0u);
    EXPECT_FALSE(empty.valueFits());
}
