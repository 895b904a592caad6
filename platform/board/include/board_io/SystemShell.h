// Runs commands through the system shell (/bin/sh -c), as the board's shell runner does.
#pragma once

#include <string>

namespace board {

class SystemShell {
public:
    // Like system(3): the command's exit status, or -1 when it could not be run or did not exit.
    static int run(const std::string& command);
    // Runs the command and collects its standard output; returns as run() does.
    static int capture(const std::string& command, std::string& output);

private:
    static int exitStatus(int waitStatus);
};

}  // namespace board
