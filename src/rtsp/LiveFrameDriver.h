// What the live source element pulls frames from: one delivery per call, as byte blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "codec/FrameDelivery.h"

class LiveFrameDriver {
public:
    virtual ~LiveFrameDriver() = default;
    // Puts one delivery of at most maxSize bytes into `out` (empty on entry) and returns its size;
    // 0 means nothing was delivered this time. cameraTimeUs receives the camera timestamp of the
    // delivered frame. Runs on the media's streaming thread and may block for up to about a second.
    virtual unsigned deliver(FrameDelivery& out, unsigned maxSize, uint64_t& cameraTimeUs) = 0;
    // False when the stream cannot deliver at all (its sensor did not start): the media is refused
    // at once instead of waiting for a first frame that never comes.
    virtual bool ready() const { return true; }
    // Whether the last delivery can be decoded without the ones before it (after frames were
    // dropped, sending resumes only with such a one).
    virtual bool lastStandsAlone() const { return true; }
};

// Creates the driver of one media when it starts streaming; the driver is destroyed when it stops.
using LiveFrameDriverFactory = std::function<std::unique_ptr<LiveFrameDriver>()>;
