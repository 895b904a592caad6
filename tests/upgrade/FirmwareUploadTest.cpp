// The upload requests without sockets: reply bytes, exact files for every packet layout, the bad
// inputs a client can send, the hand-over to the upgrade run, and uploads racing other slots.
#include "upgrade/FirmwareUpload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FakeCamera.h"
#include "FakeWaitTimer.h"
#include "UpgradeImages.h"
#include "board_io/BoardRoot.h"
#include "common/RecordingSinks.h"
#include "common/ScopedBoardRoot.h"

namespace {

using std::chrono::milliseconds;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using upgrade_test::FakeCamera;
using Bytes = std::vector<uint8_t>;
using Statuses = std::vector<std::pair<int, int>>;

// Status values as they appear in bytes 8 and 9 of a reply.
constexpr uint16_t kOk = 0;
constexpr uint16_t kFailed = 0xFFFF;
// The only raw data id the upload accepts; 4041 is refused in the tests below.
constexpr uint32_t kId = 4039;

// Builds a 16-byte little-endian request: 0x4252 at 0, a size field at 2, opcode at 4, request id
// at 6, id at 8 and value at 12. The size field 4 counts the eight bytes of id and value as 16-bit
// words.
Bytes request(uint16_t opcode, uint32_t id, uint32_t value, uint16_t requestId = 7) {
    Bytes out(16, 0);
    upgrade_test::putLe(out, 0, 0x4252, 2);
    upgrade_test::putLe(out, 2, 4, 2);
    upgrade_test::putLe(out, 4, opcode, 2);
    upgrade_test::putLe(out, 6, requestId, 2);
    upgrade_test::putLe(out, 8, id, 4);
    upgrade_test::putLe(out, 12, value, 4);
    return out;
}
// Opcode 20 announces the image length; opcode 22, with value 0, ends the upload.
Bytes startRequest(uint32_t length, uint32_t id = kId) { return request(20, id, length); }
Bytes endRequest(uint32_t id = kId) { return request(22, id, 0); }

// An upload packet of packetBytes carrying data at offset; the size field counts the bytes after
// the header in 16-bit words, an odd count rounded up, unless given.
Bytes chunkPacket(uint32_t offset, const uint8_t* data, size_t n, size_t packetBytes,
                  std::optional<uint16_t> sizeField = std::nullopt, uint32_t id = kId) {
    // Opcode 21 with the byte offset as value. For example, 8152 data bytes give a size field of
    // (8 + 8152 + 1) / 2 = 4080 and fill an 8168-byte packet exactly.
    Bytes out = request(21, id, offset);
    // Growing to at least 16 bytes keeps the header writes and the copy at byte 16 in bounds. Only
    // what fits is copied, and the final resize can then cut into the header, as with the 12-byte
    // packet case.
    out.resize(std::max(packetBytes, size_t{16}), 0);
    std::copy_n(data, std::min(n, out.size() - 16), out.begin() + 16);
    upgrade_test::putLe(out, 2, sizeField.value_or(static_cast<uint16_t>((8 + n + 1) / 2)), 2);
    out.resize(packetBytes);
    return out;
}

class FirmwareUploadTest : public testing::Test {
protected:
    // The board root must be prepared before the upload is built. The timer's ownership moves into
    // the dependencies, and mTimer keeps a plain pointer for the tests. The server hooks read the
    // fixture's atomics, so a test can change them mid-upload.
    void SetUp() override {
        ASSERT_TRUE(board::BoardRoot::prepare());
        auto timer = std::make_unique<FakeWaitTimer>();
        mTimer = timer.get();
        mUpload = std::make_unique<FirmwareUpload>(
            FirmwareUpload::ServerHooks{.serviceActive = [this] { return mServiceActive.load(); },
                                        .setRawTransferActive = [this](bool on) { mRawTransferActive = on; },
                                        .freeSpace = [this] { return mFreeSpace.load(); }},
            UpgradeExecution::Dependencies{.status = mStatus,
                                           .leds = mLeds,
                                           .camera = mCamera.hooks(),
                                           .shell = [this](const std::string& command) { return record(command); },
                                           .timer = std::move(timer)});
    }

    // Sends one request from slot; returns the reply's status after checking the reply's form.
    uint16_t send(unsigned slot, const Bytes& bytes) {
        // Every handled request must give a 10-byte reply: bytes 0x52 0x42 (0x4252 little-endian),
        // size 1, then the request's opcode and request id echoed, then the status.
        std::array<uint8_t, 1024> reply{};
        const size_t n = mUpload->handleRequest(slot, bytes, reply);
        EXPECT_EQ(n, 10u);
        EXPECT_EQ(reply[0], 0x52);
        EXPECT_EQ(reply[1], 0x42);
        EXPECT_EQ(reply[2] | (reply[3] << 8), 1);
        EXPECT_EQ(reply[4] | (reply[5] << 8), bytes[4] | (bytes[5] << 8));
        EXPECT_EQ(reply[6] | (reply[7] << 8), bytes[6] | (bytes[7] << 8));
        return static_cast<uint16_t>(reply[8] | (reply[9] << 8));
    }
    // The next chunk of image as a client sends it, in the packet size the slot reads.
    uint16_t sendNext(unsigned slot, const Bytes& image, uint32_t offset) {
        // A packet carries packet - 16 data bytes, so the last chunk sends only what is left of
        // the image.
        const size_t packet = mUpload->rawPacketBytes(slot);
        const size_t n = std::min(image.size() - offset, packet - 16);
        return send(slot, chunkPacket(offset, image.data() + offset, n, packet));
    }
    // Starts and sends every chunk of image from slot; the packet sizes read, or empty when a
    // request was refused.
    std::vector<size_t> upload(unsigned slot, const Bytes& image) {
        // Keeps sending while the slot still expects raw packets. The 100000 bound stops a loop
        // that never completes, and the returned sizes let the layout tests check each packet.
        std::vector<size_t> packets;
        if (send(slot, startRequest(static_cast<uint32_t>(image.size()))) != kOk) {
            return {};
        }
        uint32_t offset = 0;
        for (int i = 0; i < 100000 && mUpload->rawPacketBytes(slot) > 0; ++i) {
            const size_t packet = mUpload->rawPacketBytes(slot);
            const size_t n = std::min(image.size() - offset, packet - 16);
            if (sendNext(slot, image, offset) != kOk) {
                return {};
            }
            packets.push_back(packet);
            offset += static_cast<uint32_t>(n);
        }
        return packets;
    }
    // Waits (bounded) until the upgrade run has ended.
    bool awaitIdle() {
        // Polls busy up to 5000 times at 1 ms each, about five seconds in all.
        for (int i = 0; i < 5000; ++i) {
            if (!mUpload->busy()) {
                return true;
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
        return false;
    }
    // Shell hook: records each command under mMutex, because the upgrade run can call it while the
    // test reads commands(), and reports 0.
    int record(const std::string& command) {
        std::lock_guard<std::mutex> lock(mMutex);
        mCommands.push_back(command);
        return 0;
    }
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCommands;
    }
    // The device path /tmp/upgrade.bin as seen inside the test's board root.
    std::string hostFile() const { return board::BoardRoot::path("/tmp/upgrade.bin"); }
    bool fileExists() const { return std::filesystem::exists(hostFile()); }

    // Declared first, so the board root outlives every member after it.
    ScopedBoardRoot mBoardRoot{"zv-upload-test"};
    RecordingUpgradeStatus mStatus;
    RecordingLedSink mLeds;
    FakeCamera mCamera;
    FakeWaitTimer* mTimer = nullptr;
    std::atomic<bool> mServiceActive{true};
    std::atomic<bool> mRawTransferActive{false};
    // 1 GiB of free space unless a test lowers it.
    std::atomic<uint64_t> mFreeSpace{1u << 30};
    std::mutex mMutex;  // guards mCommands
    std::vector<std::string> mCommands;
    std::unique_ptr<FirmwareUpload> mUpload;  // declared last: gone before what it uses
};

TEST_F(FirmwareUploadTest, RepliesAreStatusRepliesEchoingOpcodeAndRequestId) {
    std::array<uint8_t, 1024> reply{};
    // An accepted start replies with status 0, and the end that follows is refused with 0xFFFF. A
    // 9-byte reply buffer is too small, so nothing is handled. Opcode 3 with id 1006 gets no reply
    // at all.
    ASSERT_EQ(mUpload->handleRequest(2, request(20, kId, 100, 0x1234), reply), 10u);
    EXPECT_THAT(Bytes(reply.begin(), reply.begin() + 10), ElementsAre(0x52, 0x42, 1, 0, 20, 0, 0x34, 0x12, 0, 0));
    ASSERT_EQ(mUpload->handleRequest(2, request(22, kId, 0, 0xBEEF), reply), 10u);
    EXPECT_THAT(Bytes(reply.begin(), reply.begin() + 10),
                ElementsAre(0x52, 0x42, 1, 0, 22, 0, 0xEF, 0xBE, 0xFF, 0xFF));
    std::array<uint8_t, 9> tooSmall{};
    EXPECT_EQ(mUpload->handleRequest(3, startRequest(100), tooSmall), 0u);
    EXPECT_EQ(mUpload->handleRequest(2, request(3, 1006, 0), reply), 0u);  // not an upload request
}

TEST_F(FirmwareUploadTest, OtherRawDataIdIsRefusedWithoutStateChange) {
    testing::internal::CaptureStdout();
    // A wrong id is refused before anything changes: not busy, and no status is reported.
    EXPECT_EQ(send(0, startRequest(100, 4041)), kFailed);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("raw_data_id error, raw_data_id=4041\n"));
    EXPECT_FALSE(mUpload->busy());
    EXPECT_TRUE(mStatus.statuses().empty());
    // Mid-upload a chunk of another id changes nothing either.
    ASSERT_EQ(send(0, startRequest(20000)), kOk);
    Bytes data(100, 1);
    EXPECT_EQ(send(0, chunkPacket(0, data.data(), 100, 8168, std::nullopt, 4041)), kFailed);
    // The refused chunk leaves the open upload as it was: same packet size, and the file still
    // exists.
    EXPECT_EQ(mUpload->rawPacketBytes(0), 8168u);
    EXPECT_TRUE(fileExists());
}

// Image size, and the packet sizes the upload asks for in order.
struct LayoutCase {
    size_t imageBytes;
    std::vector<size_t> packets;
};

class UploadLayoutTest : public FirmwareUploadTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(UploadLayoutTest, FileHoldsExactlyTheImage) {
    const LayoutCase& c = GetParam();
    const Bytes image = upgrade_test::randomBytes(c.imageBytes, static_cast<uint32_t>(c.imageBytes));
    EXPECT_EQ(upload(0, image), c.packets);
    // Once every byte has arrived no further raw packet is expected, but raw transfer stays on
    // until the end request.
    EXPECT_EQ(mUpload->rawPacketBytes(0), 0u);
    EXPECT_TRUE(mRawTransferActive.load());
    EXPECT_EQ(upgrade_test::readFile(hostFile()), image);
    EXPECT_EQ(mLeds.states(), std::vector<int>{4});
    EXPECT_EQ(mStatus.statuses(), (Statuses{{4, 0}}));
    EXPECT_EQ(send(0, endRequest()), kOk);
    ASSERT_TRUE(awaitIdle());
    EXPECT_FALSE(mRawTransferActive.load());
    // The run starts on random bytes and ends with status -1; the uploaded file is left in place
    // afterwards.
    EXPECT_EQ(mStatus.statuses(), (Statuses{{4, 0}, {0, 0}, {0, 30}, {-1, 0}}));  // random bytes: rejected
    EXPECT_EQ(upgrade_test::readFile(hostFile()), image);
}

// The first packet is always 8168 bytes, even for a one-byte image. For 8153 bytes, one byte
// remains, read as 16 + 1 = 17. For 16310 bytes, the remaining 8158 come in one 8174-byte packet.
// For 65636 bytes, eight full packets carry 65216 and the last 420 come in 436.
INSTANTIATE_TEST_SUITE_P(
    ImageSizes, UploadLayoutTest,
    testing::Values(LayoutCase{1, {8168}}, LayoutCase{100, {8168}}, LayoutCase{101, {8168}}, LayoutCase{8152, {8168}},
                    LayoutCase{8153, {8168, 17}}, LayoutCase{16310, {8168, 8174}}, LayoutCase{16311, {8168, 8175}},
                    LayoutCase{65636, {8168, 8168, 8168, 8168, 8168, 8168, 8168, 8168, 436}}),
    [](const testing::TestParamInfo<LayoutCase>& c) { return "Bytes" + std::to_string(c.param.imageBytes); });

// One request of a bad-input script.
struct Step {
    // Abandon calls abandon for the slot, and StopServices makes the serviceActive hook report
    // false.
    enum Kind { Start, Chunk, End, Abandon, StopServices };
    Kind kind;
    unsigned slot = 0;
    uint32_t value = 0;                     // announced length (Start), byte offset (Chunk)
    size_t dataBytes = 0;                   // chunk data bytes
    std::optional<uint16_t> sizeField = {};  // chunk size field; default counts dataBytes
    size_t packetBytes = 8168;              // bytes received for the chunk
    uint16_t status = kOk;                  // expected reply
};

struct BadCase {
    const char* label;
    std::vector<Step> steps;
    // Expected afterwards.
    bool uploadRuns;    // slot 0's upload is still being received
    size_t fileBytes;   // when it runs
    size_t nextPacket;  // what slot 0 reads next when it runs (0: a normal request)
    int failedMarks = 0;
};

class BadInputTest : public FirmwareUploadTest, public testing::WithParamInterface<BadCase> {
protected:
    void play(const Step& s) {
        // At least one byte is generated so that data() is usable for zero-byte chunks; seeding
        // with value + 1 varies the data per step.
        const Bytes data = upgrade_test::randomBytes(std::max<size_t>(s.dataBytes, 1), s.value + 1);
        switch (s.kind) {
            case Step::Start:
                EXPECT_EQ(send(s.slot, startRequest(s.value)), s.status);
                return;
            case Step::Chunk:
                EXPECT_EQ(send(s.slot, chunkPacket(s.value, data.data(), s.dataBytes, s.packetBytes, s.sizeField)),
                          s.status);
                return;
            case Step::End:
                EXPECT_EQ(send(s.slot, endRequest()), s.status);
                return;
            case Step::Abandon:
                mUpload->abandon(s.slot);
                return;
            case Step::StopServices:
                mServiceActive = false;
                return;
        }
    }
};

TEST_P(BadInputTest, IsRefusedAndLeavesNoDeadUpload) {
    const BadCase& c = GetParam();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        play(c.steps[i]);
    }
    // Busy and the raw transfer flag must agree with uploadRuns. Slot 1 never expects raw packets,
    // no camera upgrade or shell command runs, and when no upload remains a new start from slot 2
    // must be accepted.
    EXPECT_EQ(mUpload->busy(), c.uploadRuns);
    EXPECT_EQ(mRawTransferActive.load(), c.uploadRuns);
    EXPECT_EQ(mUpload->rawPacketBytes(1), 0u);
    if (c.uploadRuns) {
        EXPECT_EQ(upgrade_test::readFile(hostFile()).size(), c.fileBytes);
        EXPECT_EQ(mUpload->rawPacketBytes(0), c.nextPacket);
    } else {
        EXPECT_EQ(mUpload->rawPacketBytes(0), 0u);
        // The slot is free for a fresh upload.
        EXPECT_EQ(send(2, startRequest(10)), kOk);
    }
    EXPECT_EQ(mCamera.failedMarks(), c.failedMarks);
    EXPECT_TRUE(mCamera.upgradedPaths().empty());
    EXPECT_TRUE(commands().empty());
}

using S = Step;
// Size field 4085 asks for more than the 4080 words an 8168-byte packet holds after the header,
// and 3 is less than the id and value. Size 4 carries no data. 101 bytes overshoot an announced
// 100 through the rounded word. A start beyond the 1 GiB free space is refused. Refusals in the
// lower group keep the upload open, and stopped services also mark the camera failed once.
INSTANTIATE_TEST_SUITE_P(
    ClientMistakes, BadInputTest,
    testing::Values(
        BadCase{"SecondUploaderDuringAnUpload",
                {{S::Start, 0, 20000}, {S::Start, 1, 100, 0, {}, 0, kFailed}, {S::Chunk, 0, 0, 8152}},
                true, 8152, 8168},
        BadCase{"SecondStartFromTheUploadingSlot", {{S::Start, 0, 20000}, {S::Start, 0, 100, 0, {}, 0, kFailed}},
                true, 0, 8168},
        BadCase{"EndWithoutUpload", {{S::End, 0, 0, 0, {}, 0, kFailed}}, false, 0, 0},
        BadCase{"ChunkAtTheAnnouncedEnd",
                {{S::Start, 0, 100}, {S::Chunk, 0, 0, 100}, {S::Chunk, 0, 100, 2, {}, 8168, kFailed}}, false, 0, 0},
        BadCase{"ChunkSizeBeyondThePacket", {{S::Start, 0, 20000}, {S::Chunk, 0, 0, 8152, 4085, 8168, kFailed}}, false,
                0, 0},
        BadCase{"ChunkSizeBelowItsHead", {{S::Start, 0, 20000}, {S::Chunk, 0, 0, 8152, 3, 8168, kFailed}}, false, 0, 0},
        BadCase{"ZeroLengthChunk", {{S::Start, 0, 20000}, {S::Chunk, 0, 0, 0, 4, 8168, kFailed}}, false, 0, 0},
        BadCase{"OvershootingChunk", {{S::Start, 0, 100}, {S::Chunk, 0, 0, 200, {}, 8168, kFailed}}, false, 0, 0},
        BadCase{"OvershootByTheRoundingByte", {{S::Start, 0, 100}, {S::Chunk, 0, 0, 101, {}, 8168, kFailed}}, false,
                0, 0},
        BadCase{"PacketShorterThanItsHead", {{S::Start, 0, 20000}, {S::Chunk, 0, 0, 0, 8, 12, kFailed}}, false, 0, 0},
        BadCase{"ChunkPastTheEndAtALaterOffset",
                {{S::Start, 0, 10000}, {S::Chunk, 0, 8152, 8152, {}, 8168, kFailed}}, false, 0, 0},
        BadCase{"ZeroAnnouncedLength", {{S::Start, 0, 0, 0, {}, 0, kFailed}}, false, 0, 0},
        BadCase{"AnnouncedBeyondFreeSpace", {{S::Start, 0, (1u << 30) + 1, 0, {}, 0, kFailed}}, false, 0, 0},
        // Refused, and the upload goes on so that the client can send what is missing.
        BadCase{"EndBeforeEveryByteArrived",
                {{S::Start, 0, 20000}, {S::Chunk, 0, 0, 8152}, {S::End, 0, 0, 0, {}, 0, kFailed}}, true, 8152, 8168},
        BadCase{"ChunkFromAnotherSlot", {{S::Start, 0, 20000}, {S::Chunk, 1, 0, 8152, {}, 8168, kFailed}}, true, 0,
                8168},
        BadCase{"EndFromAnotherSlot",
                {{S::Start, 0, 100}, {S::Chunk, 0, 0, 100}, {S::End, 1, 0, 0, {}, 0, kFailed}}, true, 100, 0},
        BadCase{"ClosedAfterTheLastChunkWithoutEnd", {{S::Start, 0, 100}, {S::Chunk, 0, 0, 100}, {S::Abandon, 0}},
                false, 0, 0},
        BadCase{"SilentMidUpload", {{S::Start, 0, 20000}, {S::Chunk, 0, 0, 8152}, {S::Abandon, 0}}, false, 0, 0},
        BadCase{"OtherSlotGone", {{S::Start, 0, 20000}, {S::Abandon, 1}}, true, 0, 8168},
        BadCase{"ChunkAfterServicesStopped",
                {{S::Start, 0, 20000}, {S::StopServices}, {S::Chunk, 0, 0, 8152, {}, 8168, kFailed}}, false, 0, 0, 1}),
    [](const testing::TestParamInfo<BadCase>& c) { return std::string(c.param.label); });

TEST_F(FirmwareUploadTest, RoundedUpSizeFieldOfAnEvenChunkIsRefused) {
    // A size field one word too large for an even chunk is an impossible size, not a rounding.
    ASSERT_EQ(send(0, startRequest(20000)), kOk);
    Bytes data(8152, 3);
    // For 8152 even bytes the correct field is 4080; 4081 is refused and also ends the upload.
    EXPECT_EQ(send(0, chunkPacket(0, data.data(), 8152, 8168, 4081)), kFailed);
    EXPECT_FALSE(mUpload->busy());
}

TEST_F(FirmwareUploadTest, AnnouncedLengthLeavesRoomInTmpAndFitsTheFlash) {
    // /tmp is the board's RAM: an upload must leave 16 MiB of it free.
    mFreeSpace = FirmwareUpload::kReservedTmpBytes + 1000;
    EXPECT_EQ(send(0, startRequest(1001)), kFailed);
    EXPECT_EQ(send(0, startRequest(1000)), kOk);
    mUpload->abandon(0);
    mFreeSpace = 1ull << 34;
    testing::internal::CaptureStdout();
    // One byte over kMaxImageBytes is refused even with 16 GiB free.
    EXPECT_EQ(send(0, startRequest(static_cast<uint32_t>(FirmwareUpload::kMaxImageBytes + 1))), kFailed);
    EXPECT_EQ(send(0, startRequest(0xFFFFFFFFu)), kFailed);
    // The length is reported as the number the client sent, not as a negative one.
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("rawDataLength 4294967295"));
    EXPECT_EQ(send(0, startRequest(static_cast<uint32_t>(FirmwareUpload::kMaxImageBytes))), kOk);
}

// Chunks are written where their offset says: a client may send them in any order and send one
// again, and the end is taken only once every byte is there.
TEST_F(FirmwareUploadTest, ChunksInAnyOrderAndRepeatedMakeTheExactImage) {
    // 3 * 8152 + 100 = 24556 bytes: chunks 0 to 2 are full and chunk 3 holds the last 100 bytes.
    const Bytes image = upgrade_test::randomBytes(3 * 8152 + 100, 11);
    const auto chunk = [&](uint32_t index, size_t packet) {
        const uint32_t offset = index * 8152;
        const size_t n = std::min<size_t>(8152, image.size() - offset);
        return send(0, chunkPacket(offset, image.data() + offset, n, packet));
    };
    ASSERT_EQ(send(0, startRequest(static_cast<uint32_t>(image.size()))), kOk);
    EXPECT_EQ(chunk(2, 8168), kOk);
    EXPECT_EQ(chunk(0, 8168), kOk);
    EXPECT_EQ(chunk(2, 8168), kOk);  // sent again: nothing new
    // After chunks 2 and 0 the missing bytes still need a full 8168-byte packet.
    EXPECT_EQ(mUpload->rawPacketBytes(0), 8168u);
    EXPECT_EQ(send(0, endRequest()), kFailed);  // bytes 8152 to 16303 and the tail are missing
    EXPECT_TRUE(mUpload->busy());
    EXPECT_EQ(chunk(3, 8168), kOk);
    EXPECT_EQ(mUpload->rawPacketBytes(0), 8152u + 16);  // what is missing fits one packet
    EXPECT_EQ(send(0, endRequest()), kFailed);
    EXPECT_EQ(chunk(1, 8168), kOk);
    // Once chunk 1 arrives nothing is missing, so no further raw packet is expected.
    EXPECT_EQ(mUpload->rawPacketBytes(0), 0u);
    EXPECT_EQ(upgrade_test::readFile(hostFile()), image);
    EXPECT_EQ(send(0, endRequest()), kOk);
    ASSERT_TRUE(awaitIdle());
    EXPECT_EQ(upgrade_test::readFile(hostFile()), image);
}

TEST_F(FirmwareUploadTest, AbandonedUploadKeepsItsPartialFileUntilTheNextUpload) {
    const Bytes image = upgrade_test::randomBytes(20000, 5);
    ASSERT_EQ(send(0, startRequest(20000)), kOk);
    ASSERT_EQ(sendNext(0, image, 0), kOk);
    // Abandoning keeps the 8152 bytes written so far, but no upload remains for the end request to
    // finish.
    mUpload->abandon(0);
    EXPECT_FALSE(mUpload->busy());
    EXPECT_EQ(upgrade_test::readFile(hostFile()), Bytes(image.begin(), image.begin() + 8152));
    // Nothing is flashed from it: its end request no longer belongs to an upload.
    EXPECT_EQ(send(0, endRequest()), kFailed);
    EXPECT_TRUE(mCamera.upgradedPaths().empty());
    // The next upload starts from an empty file.
    ASSERT_EQ(send(1, startRequest(100)), kOk);
    // A new start, even from another slot, empties the file.
    EXPECT_TRUE(upgrade_test::readFile(hostFile()).empty());
}

TEST_F(FirmwareUploadTest, MeasuredFreeSpaceCountsTheFileItReplaces) {
    upgrade_test::writeFile(hostFile(), Bytes(4096, 1));
    // The existing file's 4096 bytes count as free, so both readings match within 1 MiB; a missing
    // directory gives 0.
    const uint64_t withOld = FirmwareUpload::freeSpaceFor(hostFile());
    ::unlink(hostFile().c_str());
    const uint64_t without = FirmwareUpload::freeSpaceFor(hostFile());
    EXPECT_GT(without, 0u);
    // Other writers may change the free space meanwhile; the old file's bytes are counted.
    EXPECT_NEAR(static_cast<double>(withOld), static_cast<double>(without), 1 << 20);
    EXPECT_EQ(FirmwareUpload::freeSpaceFor(mBoardRoot.path() + "/no/such/dir/upgrade.bin"), 0u);
}

TEST_F(FirmwareUploadTest, PlantedSymlinkIsNotFollowed) {
    const std::string target = mBoardRoot.path() + "/precious";
    upgrade_test::writeFile(target, Bytes{'k', 'e', 'e', 'p'});
    // A symlink at the upload path makes the start fail: the target keeps its content and raw
    // transfer never turns on.
    ASSERT_EQ(::symlink(target.c_str(), hostFile().c_str()), 0);
    EXPECT_EQ(send(0, startRequest(100)), kFailed);
    EXPECT_EQ(upgrade_test::readFile(target), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(mRawTransferActive.load());
    EXPECT_EQ(mUpload->rawPacketBytes(0), 0u);
}

TEST_F(FirmwareUploadTest, StartWhileTheUpgradeRunsIsRefused) {
    // Without a camera, a board image is flashed through the shell.
    mCamera.identity.reset();
    const Bytes image = upgrade_test::boardImage(20001);
    // Holding every wait above 0 ms pauses the run at its first wait, so the starts below arrive
    // while it is running.
    mTimer->holdWaitsLongerThan(milliseconds(0));
    ASSERT_FALSE(upload(0, image).empty());
    ASSERT_EQ(send(0, endRequest()), kOk);
    ASSERT_TRUE(mTimer->awaitWaits(1));  // the run is in its first pause
    EXPECT_EQ(send(1, startRequest(100)), kFailed);
    EXPECT_EQ(send(0, startRequest(100)), kFailed);
    EXPECT_EQ(upgrade_test::readFile(hostFile()), image);
    mTimer->release();
    ASSERT_TRUE(awaitIdle());
    EXPECT_EQ(commands(), std::vector<std::string>{"sysupgrade -v /tmp/upgrade.bin"});
    // Status sequence of a board upgrade run, from the upload through to 100, with the LED set to
    // 4 twice.
    EXPECT_EQ(mStatus.statuses(), (Statuses{{4, 0}, {0, 0}, {0, 30}, {1, 50}, {2, 0}, {2, 60}, {3, 100}}));
    EXPECT_EQ(mLeds.states(), (std::vector<int>{4, 4}));
    // Once the run has ended, a new start is accepted again.
    EXPECT_EQ(send(1, startRequest(100)), kOk);
}

TEST_F(FirmwareUploadTest, CameraImageGoesToTheCamera) {
    // The trailer names the fake camera's vendor and product id, so the camera is upgraded from
    // the uploaded file and the last status is (5, 100).
    const Bytes image = upgrade_test::cameraImage(upgrade_test::trailer(FakeCamera::kVendorId, 0x0C00, "C", "V5"));
    ASSERT_FALSE(upload(4, image).empty());
    ASSERT_EQ(send(4, endRequest()), kOk);
    ASSERT_TRUE(awaitIdle());
    EXPECT_THAT(mCamera.upgradedPaths(), ElementsAre(hostFile()));
    EXPECT_EQ(mStatus.statuses().back(), std::make_pair(5, 100));
    EXPECT_FALSE(mRawTransferActive.load());
}

TEST_F(FirmwareUploadTest, WithoutCameraOnlyABoardImageIsAccepted) {
    mCamera.identity.reset();
    // Random bytes are not a board image, so without a camera the end is refused, the camera is
    // marked failed once, and statuses stop at {0, 0}.
    const Bytes image = upgrade_test::randomBytes(5000);
    ASSERT_FALSE(upload(0, image).empty());
    EXPECT_EQ(send(0, endRequest()), kFailed);
    EXPECT_EQ(mCamera.failedMarks(), 1);
    EXPECT_FALSE(mRawTransferActive.load());
    EXPECT_FALSE(mUpload->busy());
    EXPECT_EQ(mStatus.statuses(), (Statuses{{4, 0}, {0, 0}}));
}

TEST_F(FirmwareUploadTest, StopAbandonsAnOpenUpload) {
    ASSERT_EQ(send(0, startRequest(20000)), kOk);
    // After stop the open upload is gone and every later start is refused.
    mUpload->stop();
    EXPECT_FALSE(mUpload->busy());
    EXPECT_FALSE(mRawTransferActive.load());
    EXPECT_EQ(send(0, startRequest(100)), kFailed);  // stopped: the upload cannot complete any more
}

// Threads: other slots hammer the upload while slot 0 sends its image.
TEST_F(FirmwareUploadTest, OtherSlotsCannotDisturbARunningUpload) {
    const Bytes image = upgrade_test::randomBytes(200001, 99);
    std::atomic<bool> done{false};
    std::vector<std::thread> others;
    // Slots 1 to 5 each repeat a status request, a start, a chunk, an end and an abandon until
    // slot 0 is done or 2000 rounds pass.
    for (unsigned slot = 1; slot <= 5; ++slot) {
        others.emplace_back([&, slot] {
            std::array<uint8_t, 1024> reply{};
            const Bytes status = request(3, 1006, 0);
            const Bytes start = startRequest(50);
            const Bytes end = endRequest();
            Bytes data(8152, 9);
            const Bytes chunk = chunkPacket(0, data.data(), data.size(), 8168);
            for (int i = 0; i < 2000 && !done.load(); ++i) {
                mUpload->handleRequest(slot, status, reply);
                for (const Bytes* bytes : {&start, &chunk, &end}) {
                    mUpload->handleRequest(slot, *bytes, reply);
                }
                mUpload->abandon(slot);
            }
        });
    }
    std::vector<size_t> packets;
    for (int i = 0; i < 200 && packets.empty(); ++i) {
        // Slot 0 retries while another slot holds the start; an empty result means a refused
        // request.
        packets = upload(0, image);  // retried while another slot won the start
        if (packets.empty()) {
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    done = true;
    for (auto& t : others) {
        t.join();
    }
    EXPECT_FALSE(packets.empty());
    EXPECT_EQ(upgrade_test::readFile(hostFile()), image);
    EXPECT_EQ(mUpload->rawPacketBytes(0), 0u);
    // Still busy, because the upload was never ended with an end request.
    EXPECT_TRUE(mUpload->busy());
}

TEST_F(FirmwareUploadTest, OneOfSimultaneousStartsWins) {
    std::atomic<int> accepted{0};
    std::vector<std::thread> slots;
    for (unsigned slot = 0; slot < 6; ++slot) {
        slots.emplace_back([&, slot] {
            std::array<uint8_t, 1024> reply{};
            // Six slots start at once; a zero status in bytes 8 and 9 counts as accepted.
            mUpload->handleRequest(slot, startRequest(1000), reply);
            accepted += (reply[8] == 0 && reply[9] == 0) ? 1 : 0;
        });
    }
    for (auto& t : slots) {
        t.join();
    }
    EXPECT_EQ(accepted.load(), 1);
    int raw = 0;
    for (unsigned slot = 0; slot < 6; ++slot) {
        raw += mUpload->rawPacketBytes(slot) == 8168 ? 1 : 0;
    }
    // Only the winning slot expects 8168-byte raw packets.
    EXPECT_EQ(raw, 1);
}

}  // namespace
