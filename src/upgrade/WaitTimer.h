// Waits of the USB-storage service (settle pause, aging-test length) that their owner can cut short.
#pragma once

#include <atomic>
#include <chrono>

class WaitTimer {
public:
    virtual ~WaitTimer() = default;
    // Blocks for duration, or until cancelled is set and wake() is called; true when the whole
    // duration passed, false when the wait was cut short.
    virtual bool waitFor(std::chrono::milliseconds duration, const std::atomic<bool>& cancelled) = 0;
    // Makes every current wait re-check its cancel flag. Set the flag first.
    virtual void wake() = 0;
};
