// Ctrl-C (SIGINT) and SIGTERM as a flag a command's loop checks, for a clean stop.
#pragma once

#include <csignal>

namespace zvctl {

class StopSignal {
public:
    // Installs the handlers; the previous ones come back on destruction.
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool requested() const;

private:
    struct sigaction mOldInt {};
    struct sigaction mOldTerm {};
};

}  // namespace zvctl
