// Signal handlers that only note the signal: the supervision loop acts on it outside the handler.
#pragma once

#include <chrono>
#include <deque>

#include "board_io/UniqueFd.h"

class SignalPipe {
public:
    // Installs SIGINT and SIGTERM (siginfo form, results ignored; the service manager stops the
    // box with SIGTERM) and SIGUSR1 (sets key_status at once). False when SIGUSR1 could not be
    // installed. One pipe per process.
    bool install();
    // The next signal received since the last call, or 0 when none is pending. Never blocks.
    int takePending();
    // True once SIGINT or SIGTERM arrived.
    bool stopRequested() const;
    // Waits until `deadline` or until a signal arrives, whichever is first, in one system call; true
    // when a signal may be pending (takePending tells which). For the supervision loop's thread.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    // Sleeps for duration, or less when SIGINT or SIGTERM arrives meanwhile; false in that case.
    // For the supervision loop's own thread (the one that calls takePending).
    bool sleepUnlessStopping(std::chrono::milliseconds duration);

    ~SignalPipe();

private:
    // Moves whatever the handlers wrote into mPending, so that waiting never spins on it.
    void drain();

    board::UniqueFd mRead;
    board::UniqueFd mWrite;
    std::deque<int> mPending;  // read from the pipe, not yet taken; supervision thread only
};
