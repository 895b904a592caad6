// Start and end of the board platform for the server process.
#include "board_io/BoardPlatform.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "board_io/BoardRoot.h"

#if ZV_PLATFORM_SIM
#include "sim/SimBoardLayout.h"
#include "sim/SimControlServer.h"
#include "zv/sim/SimControl.hpp"
#endif

namespace board {

namespace {

#if ZV_PLATFORM_SIM
// Held only while gServer is read or swapped, never while the server runs or stops.
std::mutex gMutex;                           // guards gServer
std::unique_ptr<SimControlServer> gServer;   // the control socket while started
#endif

}  // namespace

// A board root that cannot be prepared is only reported; the USB list and the control server are
// still set up.
void BoardPlatform::start() {
    if (!BoardRoot::prepare()) {
        fprintf(stderr, "board: cannot prepare the board root %s\n", BoardRoot::root().c_str());
    }
#if ZV_PLATFORM_SIM
    // Each start rewrites the USB device list so it matches whether the simulated camera is
    // attached right now.
    SimBoardLayout(BoardRoot::root()).writeUsbDevices(zv::sim::attached());
    std::lock_guard<std::mutex> lock(gMutex);
    // A second start keeps the running server, and a server that failed to start is dropped so a
    // later start tries again.
    if (!gServer) {
        auto server = std::make_unique<SimControlServer>();
        if (server->start()) {
            gServer = std::move(server);
        }
    }
#endif
}

void BoardPlatform::stop() {
#if ZV_PLATFORM_SIM
    // The server is moved out under the lock and stopped after the lock is released, so a slow
    // stop never holds gMutex; a second stop finds nothing.
    std::unique_ptr<SimControlServer> server;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        server = std::move(gServer);
    }
    if (server) {
        server->stop();
    }
#endif
}

}  // namespace board
