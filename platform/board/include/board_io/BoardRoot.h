// Resolves the board's absolute paths: "/" on the board, a simulated board root in sim builds.
#pragma once

#include <string>

namespace board {

class BoardRoot {
public:
    // The root directory: "/" on the board; ZV_BOARD_ROOT or a directory under the
    // user's runtime directory in sim builds.
    static std::string root();
    // Maps an absolute board path ("/sys/class/gpio/gpio226/value") to the file to use.
    static std::string path(const std::string& boardPath);
    // Sim builds: creates and populates the simulated board under root() when missing,
    // keeping whatever is already there. No-op on the board.
    static bool prepare();
    // Tests: lays the board under dir instead of the build's root, also in board builds, so the
    // board's file code can run against a directory laid out like the board. "" restores it.
    static void overrideRoot(const std::string& dir);
};

}  // namespace board
