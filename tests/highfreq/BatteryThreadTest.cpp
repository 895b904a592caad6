// Tests of the battery thread's 11 s period on a stepped clock, its record and its prompt stop.
#include "board/BatteryThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "FakePeriodClock.h"
#include "highfreq/HighfrqRecords.h"
#include "common/SteadyPeriodClock.h"

namespace {

using namespace std::chrono_literals;

class BatteryThreadTest : public testing::Test {
protected:
    BatteryThreadTest()
        : mThread(mClock, [this] { return reading(); },
                  [this](const BatteryReading& reading) {
                      // The record the high-frequency feed makes of it.
                      const HighfrqRecords::Record record = HighfrqRecords::batteryRecord(reading.capacity, reading.voltage);
                      std::lock_guard<std::mutex> lock(mMutex);
                      mRecords.emplace_back(record.begin(), record.end());
                  }) {}

    BatteryReading reading() {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mReads;
        return mReading;
    }
    size_t recordCount() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRecords.size();
    }
    // Steps the clock one second at a time, as often as asked, and lets the thread catch up.
    void advanceSeconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            mClock->advance(1s);
            ASSERT_TRUE(mClock->settled());
        }
    }

    std::shared_ptr<FakePeriodClock> mClock = std::make_shared<FakePeriodClock>();
    std::mutex mMutex;
    BatteryReading mReading{57, 3875};         // guarded by mMutex
    int mReads = 0;                            // guarded by mMutex
    std::vector<std::vector<uint8_t>> mRecords;  // guarded by mMutex
    BatteryThread mThread;                     // last: joined before the fields it uses go
};

TEST_F(BatteryThreadTest, PublishesOneReadingEveryEleventhSecond) {
    ASSERT_TRUE(mThread.start());
    ASSERT_TRUE(mClock->settled());
    struct Step {
        int seconds;
        size_t records;
    };
    for (const Step step : {Step{10, 0}, Step{1, 1}, Step{10, 1}, Step{1, 2}, Step{22, 4}}) {
        advanceSeconds(step.seconds);
        EXPECT_EQ(recordCount(), step.records) << "after " << step.seconds << " more seconds";
    }
    std::lock_guard<std::mutex> lock(mMutex);
    EXPECT_EQ(mReads, 4);  // the gauge is read only for the records
}

TEST_F(BatteryThreadTest, ALongStepCatchesUpWithoutExtraRecords) {
    ASSERT_TRUE(mThread.start());
    ASSERT_TRUE(mClock->settled());
    mClock->advance(33s);
    ASSERT_TRUE(mClock->settled());
    EXPECT_EQ(recordCount(), 3u);
}

TEST_F(BatteryThreadTest, RecordCarriesTheReading) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReading = {0, 3312};
    }
    ASSERT_TRUE(mThread.start());
    ASSERT_TRUE(mClock->settled());
    advanceSeconds(11);
    std::lock_guard<std::mutex> lock(mMutex);
    ASSERT_EQ(mRecords.size(), 1u);
    const HighfrqRecords::Record expected = HighfrqRecords::batteryRecord(0, 3312);
    EXPECT_EQ(mRecords[0], std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(mRecords[0][13], 1);  // an empty battery is reported as 1 %
}

TEST_F(BatteryThreadTest, StopEndsTheThreadWithItsLogLine) {
    ASSERT_TRUE(mThread.start());
    ASSERT_TRUE(mClock->settled());
    testing::internal::CaptureStdout();
    mThread.stop();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("] cw2017 exit !\n"), std::string::npos);
    mClock->advance(60s);
    EXPECT_EQ(recordCount(), 0u);
}

TEST(BatteryThreadSteadyClock, StopDoesNotWaitForTheSecond) {
    std::atomic<int> published{0};
    BatteryThread thread(std::make_shared<SteadyPeriodClock>(), [] { return BatteryReading{50, 3700}; },
                         [&](const BatteryReading&) { ++published; });
    ASSERT_TRUE(thread.start());
    std::this_thread::sleep_for(50ms);
    const auto before = std::chrono::steady_clock::now();
    thread.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 300ms);
    EXPECT_EQ(published.load(), 0);
}

}  // namespace
