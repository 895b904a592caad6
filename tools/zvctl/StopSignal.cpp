// Ctrl-C (SIGINT) and SIGTERM as a flag a command's loop checks, for a clean stop.
#include "StopSignal.h"

namespace zvctl {

namespace {

volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

}  // namespace

StopSignal::StopSignal() {
    gStop = 0;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &mOldInt);
    sigaction(SIGTERM, &action, &mOldTerm);
}

StopSignal::~StopSignal() {
    sigaction(SIGINT, &mOldInt, nullptr);
    sigaction(SIGTERM, &mOldTerm, nullptr);
}

bool StopSignal::requested() const { return gStop != 0; }

}  // namespace zvctl
