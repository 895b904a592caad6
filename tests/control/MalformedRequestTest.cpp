// Malformed requests: each is refused with status 0xFFFF or left unanswered, never read past what
// arrived, and the next good request is answered as usual.
#include "DispatcherFixture.h"

using control::ControlDispatcher;

namespace {

// Adds nothing to the fixture; it only gives these tests their own suite name.
class MalformedRequestTest : public DispatcherFixture {};

// Failure expects a 10-byte reply with status 0xFFFF; NoReply expects dispatch to return no bytes
// at all.
enum class Expect { Failure, NoReply };

struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    Expect expect;
};

// Overwrites the little-endian size field at bytes 2 and 3, so the header claims a different
// length from the bytes that follow.
std::vector<uint8_t> withSize(std::vector<uint8_t> request, uint16_t sizeWords) {
    request[2] = static_cast<uint8_t>(sizeWords & 0xFF);
    request[3] = static_cast<uint8_t>(sizeWords >> 8);
    return request;
}

// "header only" claims size 0 with no id. "Claiming more than arrived" asks for 600 words, that is
// 1200 bytes, while 24 arrived. The 0xFFFF case asks for 131070 bytes. In the wrap case 0xFFFFFFF0
// + 0x20 overflows 32 bits to 0x10. The last case asks for 1015 bytes, one more than the 1014-byte
// body a 1024-byte reply can carry.
std::vector<BadCase> badCases() {
    return {
        {"empty", {}, Expect::Failure},
        {"three bytes", {0x52, 0x42, 0x01}, Expect::Failure},
        {"header only", {0x52, 0x42, 0, 0, 1, 0, 9, 0}, Expect::Failure},
        {"garbage of a full receive", std::vector<uint8_t>(1024, 0xFF), Expect::Failure},
        {"unknown opcode on a boolean id", requestBytes(7, 18), Expect::NoReply},
        {"structured opcode on an integer id", requestBytes(3, 2004), Expect::NoReply},
        {"typed get on a structured id", requestBytes(1, 1035), Expect::NoReply},
        {"unknown opcode on a raw-data id", requestBytes(99, 4033), Expect::NoReply},
        {"structured set with a size too small for the id", withSize(requestBytes(4, 1035, {1, 2}), 1),
         Expect::Failure},
        {"structured set claiming more than arrived", withSize(requestBytes(4, 1035, std::vector<uint8_t>(20, 1)), 600),
         Expect::Failure},
        {"structured set with the largest size", withSize(requestBytes(4, 1035, std::vector<uint8_t>(1012, 1)), 0xFFFF),
         Expect::Failure},
        {"raw slice starting at the end", requestBytes(18, 4033, le32Bytes({2048, 1})), Expect::Failure},
        {"raw slice ending past the buffer", requestBytes(18, 4033, le32Bytes({1500, 600})), Expect::Failure},
        {"raw slice whose end wraps around", requestBytes(18, 4033, le32Bytes({0xFFFFFFF0u, 0x20})), Expect::Failure},
        {"raw slice larger than a reply", requestBytes(18, 4033, le32Bytes({0, 1015})), Expect::Failure},
    };
}

}  // namespace

// Raw-data calls are answered with a length of 100 so that the raw-slice cases have data to cut
// from.
TEST_F(MalformedRequestTest, EachIsRefusedOrIgnoredAndTheNextGoodRequestIsAnswered) {
    mAnswer = [](const Call& call, uint8_t* data, uint32_t* length, bool&) {
        if (call.type == ZV_PROPERTY_TYPE_RAW_DATA) {
            *length = 100;
        }
        (void)data;
    };
    ControlDispatcher dispatcher(hooks());
    // After every bad case the same good request must still get its 30-byte reply. This shows no
    // refused request leaves state behind that changes the next answer.
    for (const BadCase& c : badCases()) {
        const std::vector<uint8_t> reply = run(dispatcher, c.bytes);
        if (c.expect == Expect::NoReply) {
            EXPECT_TRUE(reply.empty()) << c.name;
        } else {
            ASSERT_EQ(reply.size(), 10u) << c.name;
            EXPECT_EQ(status(reply), 0xFFFF) << c.name;
        }
        const std::vector<uint8_t> good = run(dispatcher, requestBytes(1, 97));
        EXPECT_EQ(good.size(), 30u) << "after " << c.name;
    }
    // Every structured set in the list is a case to refuse, so any structured set recorded by the
    // handler means a refused request got through.
    for (const Call& call : calls()) {
        EXPECT_FALSE(call.set && call.type == ZV_PROPERTY_TYPE_STRUCT) << "a refused set reached the handler";
    }
}

// The shared buffer still holds the older request's value 0x11223344 at offsets 12 to 15. Only 12
// bytes, the header and the id, are declared received, so the handler must see a zero value there
// and not the stale bytes.
TEST_F(MalformedRequestTest, AShortRequestReadsZerosNotTheOlderRequestsBytes) {
    ControlDispatcher dispatcher(hooks());
    std::vector<uint8_t> buffer(8192, 0);
    const std::vector<uint8_t> older = requestBytes(2, 2004, le32Bytes({0x11223344}));
    std::copy(older.begin(), older.end(), buffer.begin());
    // Runs in its own buffer and records the first call, the one with the full value.
    run(dispatcher, older);
    // The same header again, cut after the property id.
    const std::vector<uint8_t> reply = runIn(dispatcher, buffer, 12);
    EXPECT_EQ(status(reply), 0);
    const std::vector<Call> seen = calls();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].data, le32Bytes({0x11223344}));
    EXPECT_EQ(seen[1].data, le32Bytes({0}));
}

// Three value bytes give a size of (4 + 3 + 1) / 2 = 4 words, that is the id plus 4 value bytes,
// but only 15 bytes arrive. The buffer is filled with 0xEE, so the fourth value byte must read as
// 0 and not as 0xEE.
TEST_F(MalformedRequestTest, ASizeRoundedUpToWholeWordsReadsAZeroForTheMissingByte) {
    ControlDispatcher dispatcher(hooks());
    std::vector<uint8_t> buffer(8192, 0xEE);
    const std::vector<uint8_t> request = requestBytes(4, 1035, {1, 2, 3});  // size 4 words: 4 value bytes
    std::copy(request.begin(), request.end(), buffer.begin());
    const std::vector<uint8_t> reply = runIn(dispatcher, buffer, request.size());
    EXPECT_EQ(status(reply), 0);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].data, (std::vector<uint8_t>{1, 2, 3, 0}));
}
