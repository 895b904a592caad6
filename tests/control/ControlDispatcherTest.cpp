// The dispatcher: the requests answered directly, the property table through the handler, raw-data
// reads, the device-information document and pass-through to the simulated camera.
#include <cjson/cJSON.h>

#include <cstring>
#include <string>
#include <thread>

#include "DispatcherFixture.h"

using control::ControlDispatcher;

namespace {

class ControlDispatcherTest : public DispatcherFixture {};

// Reads five 32-bit values with le32At at offsets 10, 14, 18, 22 and 26. The last one ends at byte
// 29, the end of a 30-byte reply.
std::vector<uint32_t> slots(const std::vector<uint8_t>& reply) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < 5; ++i) {
        out.push_back(le32At(reply, 10 + 4 * i));
    }
    return out;
}

}  // namespace

// Every listed opcode gets the same 30-byte reply with the fixed values {1,1,0,1,1}. The reply
// echoes the opcode at offset 4 and the request's 0x0102 at offset 6, and no handler call is
// recorded.
TEST_F(ControlDispatcherTest, Id97AnswersTheSameRangeWhateverTheOpcode) {
    ControlDispatcher dispatcher(hooks());
    for (uint16_t opcode : {0, 1, 2, 3, 5, 17, 18, 99}) {
        const std::vector<uint8_t> reply = run(dispatcher, requestBytes(opcode, 97, {}, 0x0102));
        ASSERT_EQ(reply.size(), 30u) << opcode;
        EXPECT_EQ(le16At(reply, 2), 11) << opcode;
        EXPECT_EQ(le16At(reply, 4), opcode);
        EXPECT_EQ(le16At(reply, 6), 0x0102);
        EXPECT_EQ(slots(reply), (std::vector<uint32_t>{1, 1, 0, 1, 1})) << opcode;
    }
    EXPECT_TRUE(calls().empty());
}

// Id 1067 yields an 18-byte reply with status 0, the value 0 at offset 10 and the value 1 at
// offset 14.
TEST_F(ControlDispatcherTest, LinkStateQueryAnswersBothStates) {
    ControlDispatcher dispatcher(hooks());
    const std::vector<uint8_t> reply = run(dispatcher, requestBytes(3, 1067));
    ASSERT_EQ(reply.size(), 18u);
    EXPECT_EQ(le16At(reply, 2), 5);
    EXPECT_EQ(status(reply), 0);
    EXPECT_EQ(le32At(reply, 10), 0u);
    EXPECT_EQ(le32At(reply, 14), 1u);
}

TEST_F(ControlDispatcherTest, HeartbeatShowsTheConnectedLedUnlessAnUploadRuns) {
    struct Case {
        bool rawMode;
        bool transferActive;
        bool ledSet;
    };
    // LED code 2 is recorded only in the case with neither raw mode nor an active transfer. Each
    // case uses its own sink, so states from one case cannot carry into the next.
    for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        RecordingLedSink fresh;
        mRawTransferActive = c.transferActive;
        ControlDispatcher::Hooks h = hooks();
        h.setLedState = [&fresh](LedState state) { fresh.setLedState(state); };
        ControlDispatcher dispatcher(h);
        const std::vector<uint8_t> reply = run(dispatcher, requestBytes(5, 0, {}, 0x4444), c.rawMode);
        ASSERT_EQ(reply.size(), 18u);
        EXPECT_EQ(le16At(reply, 2), 5);
        EXPECT_EQ(le16At(reply, 4), 5);
        EXPECT_EQ(le16At(reply, 6), 0x4444);
        EXPECT_EQ(fresh.states(), c.ledSet ? std::vector<int>{2} : std::vector<int>{});
    }
}

// The handler's range comes back with its last two values swapped. The bool bytes 0,1,2,3,4 become
// 0,1,2,4,3, and the int values 5,100,1,7,50 become 5,100,1,50,7. The bool get offers the handler
// 5 bytes and the int get 20, which is five 32-bit values.
TEST_F(ControlDispatcherTest, TypedGetsSendTheRangeWithTheLastTwoElementsSwapped) {
    mAnswer = [](const Call& call, uint8_t* data, uint32_t*, bool&) {
        if (call.type == ZV_PROPERTY_TYPE_BOOL) {
            const uint8_t range[5] = {0, 1, 2, 3, 4};
            std::memcpy(data, range, 5);
        } else {
            const std::vector<uint8_t> range = le32Bytes({5, 100, 1, 7, 50});
            std::memcpy(data, range.data(), range.size());
        }
    };
    ControlDispatcher dispatcher(hooks());
    const std::vector<uint8_t> boolReply = run(dispatcher, requestBytes(1, 112));
    ASSERT_EQ(boolReply.size(), 30u);
    EXPECT_EQ(slots(boolReply), (std::vector<uint32_t>{0, 1, 2, 4, 3}));
    const std::vector<uint8_t> intReply = run(dispatcher, requestBytes(1, 2004));
    ASSERT_EQ(intReply.size(), 30u);
    EXPECT_EQ(slots(intReply), (std::vector<uint32_t>{5, 100, 1, 50, 7}));
    const std::vector<Call> seen = calls();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].capacity, 5u);
    EXPECT_FALSE(seen[0].set);
    EXPECT_EQ(seen[1].capacity, 20u);
}

TEST_F(ControlDispatcherTest, SetsPassTheValueAndAnswerWithTheHandlersResult) {
    bool succeed = true;
    mAnswer = [&succeed](const Call&, uint8_t*, uint32_t*, bool& ok) { ok = succeed; };
    ControlDispatcher dispatcher(hooks());
    // Each round sends a bool set and an int set, giving two recorded calls per round and four in
    // all. Each reply is 10 bytes with status 0 when the handler reports success and 0xFFFF when
    // it does not.
    for (bool result : {true, false}) {
        succeed = result;
        const std::vector<uint8_t> boolReply = run(dispatcher, requestBytes(2, 18, {1}));
        const std::vector<uint8_t> intReply = run(dispatcher, requestBytes(2, 2004, le32Bytes({0x12345678})));
        ASSERT_EQ(boolReply.size(), 10u);
        ASSERT_EQ(intReply.size(), 10u);
        EXPECT_EQ(status(boolReply), result ? 0 : 0xFFFF);
        EXPECT_EQ(status(intReply), result ? 0 : 0xFFFF);
    }
    const std::vector<Call> seen = calls();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[0].set);
    EXPECT_EQ(seen[0].data[0], 1);
    EXPECT_EQ(seen[0].length, 5u);
    EXPECT_EQ(seen[1].data, le32Bytes({0x12345678}));
}

TEST_F(ControlDispatcherTest, StructuredSetPassesSizeTimesTwoMinusFourBytes) {
    ControlDispatcher dispatcher(hooks());
    std::vector<uint8_t> value(16);
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> request = requestBytes(4, 1035, value);
    // The request's field at offset 2 reads 10, and 10 × 2 − 4 = 16, which is exactly the value's
    // size. The whole value then reaches the handler as a struct-type set.
    ASSERT_EQ(le16At(request, 2), 10);
    const std::vector<uint8_t> reply = run(dispatcher, request);
    EXPECT_EQ(status(reply), 0);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].data, value);
    EXPECT_EQ(calls()[0].type, ZV_PROPERTY_TYPE_STRUCT);
}

TEST_F(ControlDispatcherTest, StructuredGetSendsWhatTheHandlerLeft) {
    // The handler fills 20 bytes with 0xA5 and reports length 20. They occupy offsets 10 to 29 of
    // the 30-byte reply. The handler is offered 1024 bytes and starts with length 0.
    mAnswer = [](const Call&, uint8_t* data, uint32_t* length, bool&) {
        std::memset(data, 0xA5, 20);
        *length = 20;
    };
    ControlDispatcher dispatcher(hooks());
    const std::vector<uint8_t> reply = run(dispatcher, requestBytes(3, 1066));
    ASSERT_EQ(reply.size(), 30u);
    EXPECT_EQ(le16At(reply, 2), 11);
    EXPECT_EQ(reply[29], 0xA5);
    EXPECT_EQ(calls()[0].capacity, 1024u);
    EXPECT_EQ(calls()[0].length, 0u);
}

TEST_F(ControlDispatcherTest, UpgradeStatusIsTheBoxRecordUnlessTheHandlerFillsIt) {
    ControlDispatcher dispatcher(hooks());
    // With no answer installed, the reply is 270 bytes: the values 2 and 40 at offsets 10 and 12,
    // and a text from offset 14. The handler is offered 260 bytes, which is the 270 minus the 10
    // bytes before offset 10.
    const std::vector<uint8_t> reply = run(dispatcher, requestBytes(3, 1006));
    ASSERT_EQ(reply.size(), 270u);
    EXPECT_EQ(le16At(reply, 10), 2);
    EXPECT_EQ(le16At(reply, 12), 40);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 14)), "Upgrading ...");
    EXPECT_EQ(calls()[0].capacity, 260u);
}

TEST_F(ControlDispatcherTest, RawDataIsReadBySizeThenSlices) {
    bool succeed = true;
    mAnswer = [&succeed](const Call&, uint8_t* data, uint32_t* length, bool& ok) {
        for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i);
        *length = 100;
        ok = succeed;
    };
    ControlDispatcher dispatcher(hooks());
    // Opcode 17 returns the size the handler reported (100) in a 14-byte reply. Opcode 18 with
    // offset 10 and count 20 returns the handler's bytes 10 to 29 at reply offsets 10 to 29.
    // Opcode 19 answers status 0.
    const std::vector<uint8_t> size = run(dispatcher, requestBytes(17, 4033));
    ASSERT_EQ(size.size(), 14u);
    EXPECT_EQ(le32At(size, 10), 100u);
    const std::vector<uint8_t> slice = run(dispatcher, requestBytes(18, 4033, le32Bytes({10, 20})));
    ASSERT_EQ(slice.size(), 30u);
    EXPECT_EQ(le16At(slice, 2), 10);
    EXPECT_EQ(slice[10], 10);
    EXPECT_EQ(slice[29], 29);
    EXPECT_EQ(status(run(dispatcher, requestBytes(19, 4033))), 0);
    EXPECT_EQ(calls()[0].capacity, 2048u);
    succeed = false;
    // Once the handler reports failure, each of the three opcodes gets a 10-byte reply with status
    // 0xFFFF.
    for (uint16_t opcode : {17, 18, 19}) {
        const std::vector<uint8_t> failed = run(dispatcher, requestBytes(opcode, 4033, le32Bytes({0, 4})));
        ASSERT_EQ(failed.size(), 10u) << opcode;
        EXPECT_EQ(status(failed), 0xFFFF) << opcode;
    }
}

TEST_F(ControlDispatcherTest, UploadRequestsAreRefusedWhileNobodyTakesThem) {
    ControlDispatcher dispatcher(hooks());
    // With the fixture's default hooks, opcodes 20 to 22 for id 4039 get status 0xFFFF.
    for (uint16_t opcode : {20, 21, 22}) {
        EXPECT_EQ(status(run(dispatcher, requestBytes(opcode, 4039, le32Bytes({100})))), 0xFFFF);
    }
}

// Opcodes 20 to 22 follow the dispatch order like every other request: id 97 first, ids outside
// the property table to the camera, and only the table's raw-data ids to the upload.
TEST_F(ControlDispatcherTest, UploadOpcodesReachTheUploadOnlyForRawDataIds) {
    attachCamera();
    std::vector<std::pair<unsigned, uint32_t>> uploads;
    control::ControlDispatcher::Hooks h = hooks();
    // Records the slot and the 32-bit value at request offset 8, which the checks below compare
    // with the id. It answers with a 10-byte reply.
    h.upload = [&uploads](unsigned slot, std::span<const uint8_t> request, std::span<uint8_t> reply) {
        uploads.emplace_back(slot, le32At(std::vector<uint8_t>(request.begin(), request.end()), 8));
        std::fill_n(reply.begin(), 10, 0);
        reply[0] = 0x52;
        reply[1] = 0x42;
        reply[2] = 1;
        return size_t{10};
    };
    ControlDispatcher dispatcher(std::move(h));
    struct Case {
        uint32_t id;
        size_t replyBytes;   // 30: the range of 97; 10: the upload's; 0: the camera's own answer
        bool reachesUpload;
    };
    for (uint16_t opcode : {20, 21, 22}) {
        for (const Case& c : {Case{97, 30, false}, Case{2100, 0, false}, Case{4039, 10, true},
                              Case{4041, 10, true}, Case{4033, 10, true}}) {
            uploads.clear();
            std::array<uint8_t, 8192> buffer{};
            const std::vector<uint8_t> request = requestBytes(opcode, c.id, le32Bytes({100}));
            std::copy(request.begin(), request.end(), buffer.begin());
            std::array<uint8_t, 1024> reply{};
            // The request is dispatched directly on slot 3 in a full-size buffer with raw mode
            // off, so the hook can confirm which slot it was given.
            const size_t n = dispatcher.dispatch(3, buffer, request.size(), false, reply);
            // This test does not fix the camera's answer size, only that it is not empty.
            if (c.replyBytes == 0) {
                EXPECT_GT(n, 0u) << opcode;  // the camera answered the request passed to it
            } else {
                EXPECT_EQ(n, c.replyBytes) << opcode << " " << c.id;
            }
            EXPECT_EQ(uploads.size(), c.reachesUpload ? 1u : 0u) << opcode << " " << c.id;
            if (c.reachesUpload && !uploads.empty()) {
                EXPECT_EQ(uploads[0], std::make_pair(3u, c.id));
            }
        }
    }
}

TEST_F(ControlDispatcherTest, DeviceInformationIsA512ByteSlice) {
    ControlDispatcher dispatcher(hooks());
    const std::vector<uint8_t> size = run(dispatcher, requestBytes(17, 4041));
    EXPECT_EQ(le32At(size, 10), 512u);
    // The size query gives 512. A slice of 512 from offset 0 gives a 522-byte reply whose text
    // ends in a zero byte. Without a camera the device fields read "N/A" and "0". With a camera
    // the test checks the device's pid and the link states (1,1).
    for (bool camera : {false, true}) {
        if (camera) attachCamera();
        const std::vector<uint8_t> reply = run(dispatcher, requestBytes(18, 4041, le32Bytes({0, 512})));
        ASSERT_EQ(reply.size(), 522u);
        EXPECT_EQ(le16At(reply, 2), 256);
        EXPECT_EQ(status(reply), 0);
        const std::string text(reinterpret_cast<const char*>(reply.data() + 10));
        EXPECT_EQ(reply.back(), 0);
        cJSON* root = cJSON_Parse(text.c_str());
        ASSERT_NE(root, nullptr);
        const cJSON* info = cJSON_GetObjectItem(root, "ExtensionInfo");
        ASSERT_NE(info, nullptr);
        auto value = [info](const char* key) {
            const cJSON* item = cJSON_GetObjectItem(info, key);
            return item && cJSON_IsString(item) ? std::string(item->valuestring) : std::string("<missing>");
        };
        EXPECT_EQ(value("VazaRedovoSSID"), "Mervane_Scan_Quilla_A3B4C5");
        EXPECT_EQ(value("VazaRedovoDevicePid"), "3073");
        EXPECT_EQ(value("VazaRedovoFwVer"), "1.0.8");
        if (camera) {
            EXPECT_NE(value("ProductModel"), "N/A");
            EXPECT_EQ(value("SubDevicePid"), std::to_string(mDevice->getDeviceInfo()->pid()));
            EXPECT_EQ(mLinkStatesSet, (std::pair<int32_t, int32_t>{1, 1}));
        } else {
            EXPECT_EQ(value("ProductModel"), "N/A");
            EXPECT_EQ(value("SubDevicePid"), "0");
            EXPECT_EQ(value("SubDeviceConnectionType"), "N/A");
        }
        cJSON_Delete(root);
    }
}

TEST_F(ControlDispatcherTest, PassThroughWithoutAReadyCameraFails) {
    ControlDispatcher dispatcher(hooks());
    // Without a device the reply is a 10-byte failure that still echoes opcode 2 and the request's
    // 0x5151. A device that is not ready fails the same way.
    const std::vector<uint8_t> reply = run(dispatcher, requestBytes(2, 2100, {}, 0x5151));
    ASSERT_EQ(reply.size(), 10u);
    EXPECT_EQ(status(reply), 0xFFFF);
    EXPECT_EQ(le16At(reply, 4), 2);
    EXPECT_EQ(le16At(reply, 6), 0x5151);
    mDevice = simDevice();
    mReady = false;
    EXPECT_EQ(status(run(dispatcher, requestBytes(2, 2100))), 0xFFFF);
}

TEST_F(ControlDispatcherTest, PassThroughReturnsTheCamerasAnswerUpToTheOpcodesSize) {
    attachCamera();
    ControlDispatcher dispatcher(hooks());
    const std::vector<uint8_t> body(700, 0x3C);
    struct Case {
        uint16_t opcode;
        size_t answer;
    };
    // The reply size depends on the opcode, not on the 700-byte body: 2 gives 64, 3 gives 512, 18
    // gives 714 and 9 gives 64. The handler is never called.
    for (const Case& c : {Case{2, 64}, Case{3, 512}, Case{18, 714}, Case{9, 64}}) {
        const std::vector<uint8_t> reply = run(dispatcher, requestBytes(c.opcode, 2100, body, 0x0A0B));
        ASSERT_EQ(reply.size(), c.answer) << c.opcode;
        EXPECT_EQ(le16At(reply, 4), c.opcode);
        EXPECT_EQ(le16At(reply, 6), 0x0A0B);
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(ControlDispatcherTest, WorkModeChangeThroughTheCameraIsFollowedByTheBox) {
    attachCamera();
    ControlDispatcher dispatcher(hooks());
    // A 54-byte record with text at offset 18. Opcode 28 for id 1043 goes to the camera, and then
    // the handler sees a set carrying the same record.
    std::vector<uint8_t> record(54, 0);
    std::memcpy(record.data() + 18, "highres", 7);
    const std::vector<uint8_t> reply = run(dispatcher, requestBytes(28, 1043, record));
    EXPECT_EQ(status(reply), 0);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].id, 1043u);
    EXPECT_TRUE(calls()[0].set);
    EXPECT_EQ(calls()[0].data, record);
    // The camera took the mode but the box could not follow it: the client hears of it.
    mAnswer = [](const Call&, uint8_t*, uint32_t*, bool& ok) { ok = false; };
    EXPECT_EQ(status(run(dispatcher, requestBytes(28, 1043, record))), 0xFFFF);
}

TEST_F(ControlDispatcherTest, AnSdkErrorStillGetsAFailureReply) {
    // The handler throws an SDK error. The request still gets a 10-byte failure reply carrying its
    // 0x0C0D.
    mAnswer = [](const Call&, uint8_t*, uint32_t*, bool&) {
        throw zv::Error("Device::getIntPropertyRange", "", "io", ZV_EXCEPTION_TYPE_IO);
    };
    ControlDispatcher dispatcher(hooks());
    const std::vector<uint8_t> reply = run(dispatcher, requestBytes(1, 2004, {}, 0x0C0D));
    ASSERT_EQ(reply.size(), 10u);
    EXPECT_EQ(status(reply), 0xFFFF);
    EXPECT_EQ(le16At(reply, 6), 0x0C0D);
}

TEST_F(ControlDispatcherTest, PassThroughExchangesOfClientsDoNotMix) {
    attachCamera();
    ControlDispatcher dispatcher(hooks());
    constexpr int kClients = 4;
    constexpr int kRounds = 40;
    std::vector<int> mismatches(kClients, 0);
    std::vector<std::thread> clients;
    // Each request's sequence c×1000+r is unique, at most 3039, so it fits 16 bits. A reply counts
    // as a mismatch if it is short, carries another sequence, or holds another client's byte at
    // offset 17. Each thread writes only its own counter.
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int r = 0; r < kRounds; ++r) {
                const auto id = static_cast<uint16_t>(c * 1000 + r);
                const std::vector<uint8_t> body(16, static_cast<uint8_t>(c));
                const std::vector<uint8_t> reply = run(dispatcher, requestBytes(2, 2100, body, id));
                if (reply.size() < 14 || le16At(reply, 6) != id || reply[13 + 4] != c) ++mismatches[c];
            }
        });
    }
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(kClients, 0));
}
