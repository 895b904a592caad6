// Watches one push button on a sysfs GPIO and reports clicks, double clicks and long presses.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "board_io/UniqueFd.h"

// Key event record handed to the callback (96 bytes).
struct zvEVENT_S {
    int32_t type;  // always 0 for key events
    int32_t kind;  // 0 single click, 1 long press, 2 double click
    uint8_t reserved[88];
};
static_assert(sizeof(zvEVENT_S) == 96, "the key event record is 96 bytes");

class ZVKeyMsg {
public:
    using Callback = std::function<void(zvEVENT_S)>;

    ZVKeyMsg() = default;
    // Stops and joins the polling thread and closes the value file.
    ~ZVKeyMsg();
    ZVKeyMsg(const ZVKeyMsg&) = delete;
    ZVKeyMsg& operator=(const ZVKeyMsg&) = delete;

    // Sets the GPIO up as an input and starts sampling it every 10 ms; 0 or -1.
    // The second argument is unused; only the polling mode (0) exists.
    int Init(int gpio, int unused, int mode);
    // The callback runs on the polling thread and must return quickly.
    void setCallback(Callback callback);

private:
    bool readPressed();
    void pollLoop();
    void report(int kind);

    std::thread mPollThread;  // started by Init, joined by the destructor
    std::atomic<bool> mRunning{false};
    std::mutex mCallbackMutex;  // guards mCallback
    Callback mCallback;
    board::UniqueFd mValueFd;
};
