// Idle power-off check with an injected clock.
#include <gtest/gtest.h>

#include "app/IdleCheck.h"

namespace {

class IdleCheckTest : public testing::Test {
protected:
    // Each hook reads a fixture field; agingReads counts how often the aging flag is read and
    // powerOffs how often power-off is asked for.
    IdleCheck makeCheck() {
        return IdleCheck({
            .nowSeconds = [this] { return now; },
            .clientCount = [this] { return clients; },
            .agingTestRunning =
                [this] {
                    ++agingReads;
                    return aging;
                },
            .powerOff = [this] { ++powerOffs; },
        });
    }

    // Advances the clock to the next check (11 s later) and runs one loop turn.
    void nextCheck(IdleCheck& check) {
        // 11 s is the smallest whole step past the 10 s threshold, so every call makes one check.
        now += 11;
        check.run();
    }

    int64_t now = 1700000000;
    int clients = 0;
    int32_t aging = 0;
    int agingReads = 0;
    int powerOffs = 0;
};

TEST_F(IdleCheckTest, ChecksOnlyAfterMoreThanTenSeconds) {
    IdleCheck check = makeCheck();
    // The first run only records the current time as the last check.
    check.run();
    EXPECT_EQ(check.lastCheck(), now);
    // Exactly 10 s later no check happens; only more than 10 s counts.
    now += 10;
    check.run();
    EXPECT_EQ(check.readySleep(), 0);
    testing::internal::CaptureStdout();
    now += 1;
    check.run();
    // One idle check raises readySleep to 1 and moves lastCheck to the current time.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "timeou>>>10s>>readySleep=1\n");
    EXPECT_EQ(check.lastCheck(), now);
}

TEST_F(IdleCheckTest, ControlClientKeepsTheCounterAtZeroWithoutReadingTheAgingFlag) {
    clients = 1;
    IdleCheck check = makeCheck();
    check.run();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 200; ++i) {
        nextCheck(check);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(check.readySleep(), 0);
    // Zero reads of the aging flag: a connected client settles the check before the flag is
    // consulted.
    EXPECT_EQ(agingReads, 0);
    EXPECT_EQ(powerOffs, 0);
    EXPECT_EQ(out.find("readySleep=1"), std::string::npos);
}

TEST_F(IdleCheckTest, AgingTestCountsAsUse) {
    aging = 1;
    IdleCheck check = makeCheck();
    check.run();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 100; ++i) {
        nextCheck(check);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(check.readySleep(), 0);
    EXPECT_EQ(powerOffs, 0);
}

// Trace: 89 idle checks give 89, one check with a client resets to 0, 89 more give 89, and the
// 90th raises the count to 90 and powers off.
TEST_F(IdleCheckTest, PowersOffFromTheNinetiethIdleCheckOnEveryTurn) {
    IdleCheck check = makeCheck();
    check.run();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 89; ++i) {
        nextCheck(check);
    }
    EXPECT_EQ(powerOffs, 0);
    // A client seen once resets the count.
    clients = 1;
    nextCheck(check);
    clients = 0;
    EXPECT_EQ(check.readySleep(), 0);
    for (int i = 0; i < 89; ++i) {
        nextCheck(check);
    }
    EXPECT_EQ(powerOffs, 0);
    nextCheck(check);
    EXPECT_EQ(check.readySleep(), 90);
    EXPECT_EQ(powerOffs, 1);
    // Power is still on: the next turn, without a new check, tries again.
    check.run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(powerOffs, 2);
    EXPECT_NE(out.find("timeou>>>10s>>readySleep=90\nidle>300s, shutdown---! \nidle>300s, shutdown---! \n"),
              std::string::npos);
}

}  // namespace
