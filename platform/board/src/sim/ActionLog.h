// The simulated board's action log: commands that would reboot, power off or flash the board.
#pragma once

#include <string>
#include <vector>

namespace board {

class ActionLog {
public:
    // Appends one command, as one line, to the log file under the board root.
    static bool record(const std::string& command);
    // The recorded commands, oldest first.
    static std::vector<std::string> entries();
    // The log file.
    static std::string file();
};

}  // namespace board
