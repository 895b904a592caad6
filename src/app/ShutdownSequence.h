// The orderly exit after SIGINT: console message, stop the services, release the camera, exit 0.
#pragma once

#include <functional>

#include "common/LedSink.h"

class ShutdownSequence {
public:
    struct Steps {
        std::function<void(const char* message)> writeConsole;
        std::function<void()> stopControlServer;
        std::function<void()> stopHighFrequencyServer;
        std::function<void()> releaseCamera;
        std::function<bool()> discoveryStarted;
        std::function<void()> stopDiscovery;  // also clears the started flag
        std::function<void()> deactivateServices;
        std::function<void()> sleepOneSecond;
        std::function<void(LedState state)> setLedState;
        std::function<void(int status)> exitProcess;
    };

    explicit ShutdownSequence(Steps steps);

    // Runs every step in order for signal signo; the last one ends the process.
    void run(int signo);

    // Writes the message to the board's console device ("w+", written, closed).
    static void writeToConsole(const char* message);

private:
    Steps mSteps;
};
