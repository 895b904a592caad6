// Runs the board's shell commands: the system shell on the board, the simulated board in sim.
#include "board_io/ShellRunner.h"

#if ZV_PLATFORM_SIM
#include "sim/ActionLog.h"
#include "sim/SimShell.h"
#else
#include "board_io/SystemShell.h"
#endif

namespace board {

int ShellRunner::run(const std::string& command) {
#if ZV_PLATFORM_SIM
    return SimShell::run(command, nullptr);
#else
    return SystemShell::run(command);
#endif
}

int ShellRunner::capture(const std::string& command, std::string& output) {
    output.clear();
#if ZV_PLATFORM_SIM
    return SimShell::run(command, &output);
#else
    return SystemShell::capture(command, output);
#endif
}

std::vector<std::string> ShellRunner::actions() {
#if ZV_PLATFORM_SIM
    return ActionLog::entries();
#else
    return {};
#endif
}

}  // namespace board
