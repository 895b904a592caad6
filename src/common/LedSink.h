// Where subsystems report LED state codes; the LED controller implements it, tests record.
#pragma once

class LedSink {
public:
    virtual ~LedSink() = default;
    // Reports one LED state code; thread-safe. 0, or -1 when the display is held.
    virtual int setLedState(int state) = 0;
};
