// Process-wide flags that are not the camera's own: whether the USB aging test is running.
#pragma once

#include <atomic>
#include <cstdint>

class ZVContext {
public:
    // The instance the app owns.
    static ZVContext& getInstance();

    ZVContext();
    ~ZVContext();

    // 1 while the USB aging test runs; read by the idle check.
    std::atomic<int32_t> agingTestRunning{0};

    ZVContext(const ZVContext&) = delete;
    ZVContext& operator=(const ZVContext&) = delete;
};
