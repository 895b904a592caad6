// Runs the board's shell commands: the system shell on the board, the simulated board in sim.
#include "board/ShellRunner.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#if ZV_PLATFORM_SIM
#include "ActionLog.h"
#include "SimShell.h"
#endif

namespace board {

int ShellRunner::run(const std::string& command) {
#if ZV_PLATFORM_SIM
    return SimShell::run(command, nullptr);
#else
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
#endif
}

int ShellRunner::capture(const std::string& command, std::string& output) {
    output.clear();
#if ZV_PLATFORM_SIM
    return SimShell::run(command, &output);
#else
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::array<char, 4096> buf;
    size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        output.append(buf.data(), n);
    }
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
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
