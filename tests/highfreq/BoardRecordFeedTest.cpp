// The board's reports as records in the high-frequency inlet: which key id each key gets, the
// battery record, and reports after the server's cache is gone.
#include "highfreq/BoardRecordFeed.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "highfreq/HighfrqRecords.h"
#include "highfreq/RawFrameCache.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies a fixed-size record into a vector so it compares directly with what takeRecord returns.
Bytes bytesOf(const HighfrqRecords::Record& record) { return Bytes(record.begin(), record.end()); }

class BoardRecordFeedTest : public testing::Test {
protected:
    // The cache is attached before any test runs, so reports land in it; the detach test relies on
    // detach handing back this same cache.
    BoardRecordFeedTest() { mInlet->attach(mCache); }

    // The oldest record in the cache, or nothing.
    Bytes takeRecord() {
        // takeFilled gives the oldest filled frame or null; an empty result therefore means
        // nothing was queued.
        frame_node_t* node = mCache->takeFilled();
        if (node == nullptr) {
            return {};
        }
        Bytes record(node->mem, node->mem + node->length);
        // The frame goes back to the cache only after its bytes are copied out.
        mCache->recycle(node);
        return record;
    }

    std::shared_ptr<RawFrameCache> mCache = RawFrameCache::create();
    std::shared_ptr<RecordInlet> mInlet = std::make_shared<RecordInlet>();
    // Declared after mInlet, so the feed is built from an inlet that already exists.
    BoardRecordFeed mFeed{mInlet};
};

TEST_F(BoardRecordFeedTest, EachKeyReportsUnderItsOwnKeyId) {
    struct Case {
        BoardKey key;
        int kind;
        uint16_t keyId;
    };
    // Both First key kinds share kFirstKeyId and both Reset key kinds share kResetKeyId, while the
    // kind passes through unchanged.
    for (const Case c : {Case{BoardKey::First, HighfrqRecords::kSingleClick, HighfrqRecords::kFirstKeyId},
                         Case{BoardKey::First, HighfrqRecords::kDoubleClick, HighfrqRecords::kFirstKeyId},
                         Case{BoardKey::Reset, HighfrqRecords::kLongPress, HighfrqRecords::kResetKeyId},
                         Case{BoardKey::Reset, HighfrqRecords::kDoubleClick, HighfrqRecords::kResetKeyId}}) {
        mFeed.keyEvent(c.key, c.kind);
        EXPECT_EQ(takeRecord(), bytesOf(HighfrqRecords::keyRecord(c.keyId, c.kind))) << "key id " << c.keyId;
    }
}

TEST_F(BoardRecordFeedTest, ABatteryReadingBecomesOneBatteryRecord) {
    mFeed.batteryReading(BatteryReading{42, 3790});
    EXPECT_EQ(takeRecord(), bytesOf(HighfrqRecords::batteryRecord(42, 3790)));
    // A second, empty take shows that one reading makes exactly one record.
    EXPECT_TRUE(takeRecord().empty());
}

TEST_F(BoardRecordFeedTest, ReportsAfterTheCacheIsDetachedAreDropped) {
    ASSERT_EQ(mInlet->detach(), mCache);
    mFeed.keyEvent(BoardKey::Reset, HighfrqRecords::kLongPress);
    mFeed.batteryReading(BatteryReading{80, 4100});
    // With no cache attached, neither report reaches it.
    EXPECT_EQ(mCache->filledCount(), 0u);
}

}  // namespace
