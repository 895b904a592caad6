// Start and end of the board platform for the server process.
#pragma once

namespace board {

class BoardPlatform {
public:
    // Prepares the board root and, in sim builds, serves the simulator's control socket
    // (zvsim) until stop(). Call first thing in main.
    static void start();
    // Stops and joins the control socket's thread. Call at process exit; safe to repeat.
    static void stop();
};

}  // namespace board
