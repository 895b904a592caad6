// Test driver: frames of a fixed size at a fixed camera period, numbered in their first bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>
#include <thread>

#include "rtsp/LiveFrameDriver.h"

// Each frame is filled with the low byte of its count, and the count's own bytes are then copied
// over its first bytes.
class FakeFrameDriver : public LiveFrameDriver {
public:
    // alive is constructions minus destructions and created is constructions. Drivers may be built
    // without counters; if given, the counters must outlive the driver.
    struct Counters {
        std::atomic<int> alive{0};
        std::atomic<int> created{0};
    };

    // A frames value of -1 means no limit.
    FakeFrameDriver(unsigned frameSize, uint64_t periodUs, Counters* counters, int frames = -1)
        : mFrameSize(frameSize), mPeriodUs(periodUs), mCounters(counters), mFrames(frames) {
        if (mCounters) {
            ++mCounters->alive;
            ++mCounters->created;
        }
    }
    ~FakeFrameDriver() override {
        if (mCounters) {
            --mCounters->alive;
        }
    }

    unsigned deliver(FrameDelivery& out, unsigned maxSize, uint64_t& cameraTimeUs) override {
        // Once the limit is reached, each call sleeps 5 ms and returns 0, so a caller polling in a
        // loop does not spin.
        if (mFrames >= 0 && mSent >= static_cast<uint64_t>(mFrames)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return 0;
        }
        // mNext starts at construction and advances one period per frame. A late caller therefore
        // gets the overdue frames back to back, keeping the average rate.
        std::this_thread::sleep_until(mNext);
        mNext += std::chrono::microseconds(mPeriodUs);
        ++mSent;
        // Frames larger than maxSize are cut to maxSize. The count copied over the first bytes is
        // limited to the frame size and to 8 bytes, in host byte order.
        unsigned n = mFrameSize < maxSize ? mFrameSize : maxSize;
        auto frame = std::make_shared<std::vector<uint8_t>>(n, static_cast<uint8_t>(mSent & 0xff));
        memcpy(frame->data(), &mSent, n < sizeof mSent ? n : sizeof mSent);
        // lastFrame is weak, so it expires once the delivery and every later holder drop the
        // buffer.
        lastFrame = frame;
        out.appendView(frame->data(), frame->size(), frame);
        // Camera time is 5 s plus count times period. With a period of 33333 µs, the first frame
        // is stamped 5033333.
        cameraTimeUs = 5000000 + mSent * mPeriodUs;
        return n;
    }

    uint64_t sent() const { return mSent; }

    // The bytes of the last frame delivered, while anything still holds them.
    std::weak_ptr<const std::vector<uint8_t>> lastFrame;

private:
    unsigned mFrameSize;
    uint64_t mPeriodUs;
    Counters* mCounters;
    int mFrames;
    uint64_t mSent = 0;
    std::chrono::steady_clock::time_point mNext = std::chrono::steady_clock::now();
};
