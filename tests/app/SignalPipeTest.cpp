// SIGUSR1 sets the key flag at once and both signals reach the loop through the pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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

// The service manager stops the box with SIGTERM: it ends a wait of the supervision loop at once,
// while a key signal during the wait neither ends it nor gets lost.
TEST(SignalPipeTest, TerminationEndsAWaitEarlyAndKeySignalsStayQueued) {
    using namespace std::chrono_literals;
    SignalPipe pipe;
    ASSERT_TRUE(pipe.install());
    EXPECT_FALSE(pipe.stopRequested());
    std::thread sender([] {
        std::this_thread::sleep_for(50ms);
        kill(getpid(), SIGUSR1);
        std::this_thread::sleep_for(50ms);
        kill(getpid(), SIGTERM);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pipe.sleepUnlessStopping(30s));
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(pipe.stopRequested());
    EXPECT_EQ(pipe.takePending(), SIGUSR1);
    EXPECT_EQ(pipe.takePending(), SIGTERM);
    EXPECT_EQ(pipe.takePending(), 0);
    EXPECT_FALSE(pipe.sleepUnlessStopping(30s));  // stays requested
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGUSR1, SIG_DFL);
}

// The supervision loop's wait: it lasts to its deadline when nothing arrives and reports nothing,
// ends early for any signal (a key signal too, which the loop prints), and a deadline already
// past does not block.
TEST(SignalPipeTest, WaitUntilEndsAtTheDeadlineOrEarlyForASignal) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    SignalPipe pipe;
    ASSERT_TRUE(pipe.install());
    auto deadline = Clock::now() + 20ms;
    EXPECT_FALSE(pipe.waitUntil(deadline));
    EXPECT_GE(Clock::now(), deadline);
    EXPECT_FALSE(pipe.waitUntil(Clock::now() - 1s));

    std::thread sender([] {
        std::this_thread::sleep_for(50ms);
        kill(getpid(), SIGUSR1);
    });
    const auto start = Clock::now();
    EXPECT_TRUE(pipe.waitUntil(start + 30s));
    sender.join();
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(pipe.takePending(), SIGUSR1);
    EXPECT_EQ(pipe.takePending(), 0);
    EXPECT_FALSE(pipe.stopRequested());
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGUSR1, SIG_DFL);
}

}  // namespace
