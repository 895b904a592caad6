// The simulated board's action log: commands that would reboot, power off or flash the board.
#include "ActionLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "board_io/BoardRoot.h"

namespace board {

namespace {

std::mutex gLogMutex;  // serialises appends within the process

}  // namespace

std::string ActionLog::file() {
    return BoardRoot::root() + "/board-actions.log";
}

bool ActionLog::record(const std::string& command) {
    std::string line;
    for (char c : command) {
        line += (c == '\n' || c == '\r') ? ' ' : c;  // one action per line
    }
    line += '\n';
    std::lock_guard<std::mutex> lock(gLogMutex);
    const int fd = ::open(file().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        perror("board action log");
        return false;
    }
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

std::vector<std::string> ActionLog::entries() {
    std::vector<std::string> result;
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::ifstream in(file());
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

}  // namespace board
