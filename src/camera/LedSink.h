// Where the camera manager and the process entry report LED states; the LED controller plugs in here.
#pragma once

#include <functional>

class LedSink {
public:
    using Setter = std::function<void(int state)>;

    // Installs the LED state setter (the LED controller at start-up, a recorder in tests).
    // An empty setter makes LED reports do nothing, which is also the state before any install.
    static void install(Setter setter);
    // Reports one LED state code; thread-safe, never blocks on the setter's lock.
    static void setLedState(int state);
};
