// Runs the board's shell commands. In sim builds file commands act on the board root, and
// reboot, poweroff, sysupgrade and mtd are recorded in the board action log, never run.
#pragma once

#include <string>
#include <vector>

namespace board {

class ShellRunner {
public:
    // Like system(3): the command's exit status, or -1 when it could not be run.
    static int run(const std::string& command);
    // Runs the command and collects its standard output; returns its exit status.
    static int capture(const std::string& command, std::string& output);
    // Sim builds: the recorded board actions, oldest first (empty on the board).
    static std::vector<std::string> actions();
};

}  // namespace board
