// The status LEDs, the power-off line and the auxiliary outputs, driven through sysfs GPIO.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "common/LedSink.h"

// LED state codes: every subsystem reports its state with one of these.
//  0 all off; 1..4 LED type 0..3 steady; 5 type 3 blinking; 7 type 1 blinking; 8 type 2 blinking.
class GpioOpt : public LedSink {
public:
    // The instance the app owns.
    static GpioOpt& getInstance();

    GpioOpt();
    // Stops the LED thread (see stop).
    ~GpioOpt() override;
    GpioOpt(const GpioOpt&) = delete;
    GpioOpt& operator=(const GpioOpt&) = delete;

    // Switches the LEDs off, starts the LED thread and shows state 8; returns 0.
    int Init();
    // Stops the LED thread after it has drawn the state stored last (blinking codes with their
    // LEDs on), so the LEDs keep showing it; later setLedState calls store without drawing.
    void stop();
    // Stores the code unless the manual override holds the display; 0, or -1 when busy.
    int setLedState(LedState state) override;
    // Manual override: stores the state and holds the display while it is not AllOff.
    void setLedStateLocked(LedState state);
    // The stored state code.
    int getLedState() const { return mLedState.load(); }
    // Switches all LEDs off, then (on == 1) the LEDs of iLedType on; 0, or -1 for a bad type.
    int setLed(int iLedType, int on);
    // Makes the GPIO an output and drives it to ivalue; 0 or -1.
    int setGpioValue(int iGpioNumber, int ivalue);
    // Syncs the file systems, raises the power-off line and waits for the power to go.
    void powerOff();
    // Drives GPIO 458 and 460 to the inverse of enable; the OR of both results.
    int setAuxOutputs(bool enable);

    // One round of the LED thread: shows code (blinking codes use toggle as their phase).
    void showState(int code, int toggle);

    // Replaces the wait at the end of powerOff (tests).
    void setPowerOffWait(std::function<void()> wait) { mPowerOffWait = std::move(wait); }

private:
    void ledThreadLoop();

    std::thread mLedThread;  // started by Init, joined by stop
    std::atomic<int> mLedState{ledCode(LedState::Unset)};
    std::atomic<bool> mRunning{false};
    std::mutex mMutex;  // guards mBusy and serialises writers of mLedState
    bool mBusy = false;
    std::mutex mWakeMutex;  // with mWake: lets the destructor cut the 300 ms pause short
    std::condition_variable mWake;
    std::function<void()> mPowerOffWait;
};
