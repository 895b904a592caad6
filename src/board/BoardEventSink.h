// Where the board's key monitors and battery thread report what they see; the app wires it.
#pragma once

struct BatteryReading {
    int capacity = 0;  // percent
    int voltage = 0;   // millivolts
};

enum class BoardKey { First, Reset };

// Called from the reporting threads; an implementation must be safe to call from any thread
// and return quickly.
class BoardEventSink {
public:
    virtual ~BoardEventSink() = default;
    // On the battery thread, every 11 s.
    virtual void batteryReading(const BatteryReading& reading) = 0;
    // On a key monitor's thread; kind is the monitor's: 0 single click, 1 long press, 2 double click.
    virtual void keyEvent(BoardKey key, int kind) = 0;
};
