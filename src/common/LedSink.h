// Where subsystems report LED state codes; the LED controller implements it, tests record.
#pragma once

// The LED controller's state codes, named by what the three status LEDs show ("pair": the first
// two LEDs together). Codes without a display (6, 255, ...) leave the LEDs as they are.
enum class LedState : int {
    AllOff = 0,          // LED-control property, status 0
    FirstSteady = 1,     // shutdown; start-up after a failed camera upgrade; LED 1 switched on
    SecondSteady = 2,    // client heartbeat; camera upgrade done or image rejected; LED 2 on
    ThirdSteady = 3,     // LED 3 on
    PairSteady = 4,      // upload, board and USB upgrades, camera boot-mode recovery
    PairBlinking = 5,
    SecondBlinking = 7,  // aging test running
    ThirdBlinking = 8,   // start-up; last control client gone; recovery over; aging test finished
    Unset = 255,
};

constexpr int ledCode(LedState state) { return static_cast<int>(state); }

class LedSink {
public:
    virtual ~LedSink() = default;
    // Reports one LED state; thread-safe. 0, or -1 when the display is held.
    virtual int setLedState(LedState state) = 0;
};
