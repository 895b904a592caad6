// SIGINT shutdown steps.
#include "app/ShutdownSequence.h"

#include <cstdio>
#include <memory>

#include "board_io/BoardRoot.h"
#include "common/Log.h"

namespace {
// The console message is under 64 characters.
char gConsoleMessage[128];
}  // namespace

ShutdownSequence::ShutdownSequence(Steps steps) : mSteps(std::move(steps)) {}

// The unique_ptr closes the console with fclose on every path; when fopen fails, nothing is
// written and nothing is reported.
void ShutdownSequence::writeToConsole(const char* message) {
    std::unique_ptr<FILE, int (*)(FILE*)> console(fopen(board::BoardRoot::path("/dev/console").c_str(), "w+"),
                                                  fclose);
    if (console) {
        fputs(message, console.get());
    }
}

// The servers stop before the camera is released. Discovery is stopped and the services
// deactivated only if discovery had started. exitProcess(0) comes last.
void ShutdownSequence::run(int signo) {
    // snprintf cuts the text to the 128-byte buffer.
    snprintf(gConsoleMessage, sizeof(gConsoleMessage), "*** receive sigal, exit!!! siginfo=%d***\n", signo);
    mSteps.writeConsole(gConsoleMessage);
    Log::outf("\n\n\n>>>>>>>>>>>>>>>>>>receive sigal, exit!!! siginfo=%d>>>>>>>>>>>>>>\n\n\n", signo);
    mSteps.stopControlServer();
    mSteps.stopHighFrequencyServer();
    mSteps.releaseCamera();
    if (mSteps.discoveryStarted()) {
        mSteps.stopDiscovery();
        mSteps.deactivateServices();
    }
    mSteps.sleepOneSecond();
    mSteps.setLedState(LedState::FirstSteady);
    mSteps.exitProcess(0);
}
