// SIGUSR1 sets the key flag at once and both signals reach the loop through the pipe.
#include <gtest/gtest.h>
#include <signal.h>

#include "app/KeyStatus.h"
#include "app/SignalPipe.h"

namespace {

TEST(SignalPipeTest, KeySignalSetsFlagAndIsQueuedTwice) {
    SignalPipe pipe;
    ASSERT_TRUE(pipe.install());
    key_status = 0;
    EXPECT_EQ(pipe.takePending(), 0);
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_EQ(key_status.load(), 1);
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_EQ(key_status.load(), 1);
    EXPECT_EQ(pipe.takePending(), SIGUSR1);
    EXPECT_EQ(pipe.takePending(), SIGUSR1);
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(pipe.takePending(), SIGINT);
    EXPECT_EQ(pipe.takePending(), 0);
    signal(SIGINT, SIG_DFL);
    signal(SIGUSR1, SIG_DFL);
}

}  // namespace
