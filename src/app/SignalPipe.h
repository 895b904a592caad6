// Signal handlers that only note the signal: the supervision loop acts on it outside the handler.
#pragma once

#include "board/UniqueFd.h"

class SignalPipe {
public:
    // Installs SIGINT (siginfo form, result ignored) and SIGUSR1 (sets key_status at once).
    // False when SIGUSR1 could not be installed. One pipe per process.
    bool install();
    // The next signal received since the last call, or 0 when none is pending. Never blocks.
    int takePending();

    ~SignalPipe();

private:
    board::UniqueFd mRead;
    board::UniqueFd mWrite;
};
