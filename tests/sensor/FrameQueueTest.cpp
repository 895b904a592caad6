// The two-frame queue: capacity, time-outs, stop while a consumer waits, restart after stop.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "sensor/FrameQueue.h"
#include "common/SimTestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each test gets its own queue that holds at most two frames.
class FrameQueueTest : public SimTestEnv {
protected:
    FrameQueue queue{2};
};

// With capacity two, the third push drops frame a. Pops then return b before c, and a third pop
// with timeout 0 fails at once.
TEST_F(FrameQueueTest, ThirdPushDropsTheOldestFrame) {
    auto a = frameOfSize(1, 1), b = frameOfSize(1, 2), c = frameOfSize(1, 3);
    queue.push(a);
    queue.push(b);
    queue.push(c);
    EXPECT_EQ(queue.size(), 2u);
    std::shared_ptr<zv::Frame> out;
    ASSERT_TRUE(queue.pop(out, 0));
    EXPECT_EQ(out, b);
    ASSERT_TRUE(queue.pop(out, 0));
    EXPECT_EQ(out, c);
    EXPECT_FALSE(queue.pop(out, 0));
}

// A zero or negative timeout returns false without waiting. A 50 ms timeout waits at least that
// long and leaves out empty.
TEST_F(FrameQueueTest, EmptyPopTimesOutAfterItsTimeout) {
    std::shared_ptr<zv::Frame> out;
    for (int timeoutMs : {0, -5}) {
        EXPECT_FALSE(queue.pop(out, timeoutMs)) << timeoutMs;
    }
    const auto start = Clock::now();
    EXPECT_FALSE(queue.pop(out, 50));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(out, nullptr);
}

// The consumer blocks with a 10 s timeout, and a push 20 ms later must wake it with that same
// frame pointer.
TEST_F(FrameQueueTest, PushWakesAWaitingConsumer) {
    auto frame = frameOfSize(1);
    auto consumer = std::async(std::launch::async, [&] {
        std::shared_ptr<zv::Frame> out;
        return queue.pop(out, 10000) ? out : nullptr;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.push(frame);
    ASSERT_EQ(consumer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(consumer.get(), frame);
}

// The pop returns false after the stop, not a frame and not a timeout.
TEST_F(FrameQueueTest, StopReleasesAWaitingConsumerAtOnce) {
    auto consumer = std::async(std::launch::async, [&] {
        std::shared_ptr<zv::Frame> out;
        return queue.pop(out, 60000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.stop();
    // Far below the consumer's 60 s time-out.
    ASSERT_EQ(consumer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(consumer.get());
}

// After stop, the queue is emptied and pushes are discarded until the next pop. That pop returns
// false at once, and pushes are kept again from then on.
TEST_F(FrameQueueTest, StopDropsFramesUntilTheNextPop) {
    queue.push(frameOfSize(1));
    queue.stop();
    EXPECT_EQ(queue.size(), 0u);
    queue.push(frameOfSize(1));
    EXPECT_EQ(queue.size(), 0u);
    std::shared_ptr<zv::Frame> out;
    EXPECT_FALSE(queue.pop(out, 1000));  // stopped and empty: false without waiting
    // That pop accepts pushes again, and a stopped queue hands them out without waiting.
    auto frame = frameOfSize(1);
    queue.push(frame);
    ASSERT_TRUE(queue.pop(out, 0));
    EXPECT_EQ(out, frame);
}

// start undoes stop: an empty pop waits its full 30 ms again instead of returning at once.
TEST_F(FrameQueueTest, StartAfterStopMakesConsumersWaitAgain) {
    queue.stop();
    queue.start();
    std::shared_ptr<zv::Frame> out;
    const auto start = Clock::now();
    EXPECT_FALSE(queue.pop(out, 30));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
