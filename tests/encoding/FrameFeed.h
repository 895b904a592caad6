// Test frame source for parsers: a queue of zv::Frame objects behind a FrameGetter.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "encoding/FrameParser.h"
#include "zv/ZvSdk.hpp"

struct FrameFeed {
    std::deque<std::shared_ptr<zv::Frame>> frames;
    int calls = 0;

    FrameGetter getter() {
        return [this]() -> std::shared_ptr<zv::Frame> {
            ++calls;
            if (frames.empty()) return nullptr;
            auto f = frames.front();
            frames.pop_front();
            return f;
        };
    }

    void push(std::vector<uint8_t> bytes, uint64_t timeStampMs = 0, ZVFormat format = ZV_FMT_H264) {
        auto payload = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        frames.push_back(std::make_shared<zv::VideoFrame>(format, 0, 0, timeStampMs, 0, payload));
    }

    void pushIr(std::vector<uint8_t> bytes, uint64_t timeStampMs, int32_t lightType, ZVFormat format = ZV_FMT_Y8) {
        auto payload = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        frames.push_back(std::make_shared<zv::IRFrame>(format, 0, 0, timeStampMs, 0, payload, lightType));
    }
};

// The delivery state a live source hands to parse.
struct Delivery {
    explicit Delivery(size_t capacity) : maxSize(static_cast<unsigned>(capacity)) {}

    // A fresh delivery for the next parse.
    ParserOutput out() {
        delivery.clear();
        return {&delivery, &maxSize, &frameSize, &truncated, &presentationTime, &duration};
    }
    // What was delivered; a size that disagrees with the blocks fails the test.
    std::vector<uint8_t> bytes() const {
        EXPECT_EQ(frameSize, delivery.size());
        return delivery.flatten();
    }

    FrameDelivery delivery;
    unsigned maxSize;
    unsigned frameSize = 12345;
    unsigned truncated = 0;
    timeval presentationTime{};
    unsigned duration = 0;
};
