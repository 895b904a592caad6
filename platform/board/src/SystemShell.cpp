// Runs commands through the system shell, as the board's shell runner does.
#include "board_io/SystemShell.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace board {

// Returns -1 both when the shell could not be started and when the child was ended by a signal; a
// normal "exit 3" gives 3.
int SystemShell::exitStatus(int waitStatus) {
    if (waitStatus == -1 || !WIFEXITED(waitStatus)) {
        return -1;
    }
    return WEXITSTATUS(waitStatus);
}

int SystemShell::run(const std::string& command) {
    return exitStatus(std::system(command.c_str()));
}

int SystemShell::capture(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    // Output is read in 4 KiB chunks until end of file, so output of any length is collected
    // before the child is reaped.
    std::array<char, 4096> buf;
    size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        output.append(buf.data(), n);
    }
    // pclose waits for the command, so its status is known only after all output has been read.
    return exitStatus(pclose(pipe));
}

}  // namespace board
