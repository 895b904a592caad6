// Board root resolution: "/" on the board, a simulated board directory in sim builds.
#include "board/BoardRoot.h"

#include <unistd.h>

#include <cstdlib>

#if ZV_PLATFORM_SIM
#include "SimBoardLayout.h"
#endif

namespace board {

namespace {

std::string envOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string BoardRoot::root() {
#if ZV_PLATFORM_SIM
    std::string root = envOrEmpty("ZV_BOARD_ROOT");
    if (root.empty()) {
        const std::string runtime = envOrEmpty("XDG_RUNTIME_DIR");
        root = runtime.empty() ? "/tmp/zv-board-" + std::to_string(getuid()) : runtime + "/zv-board";
    }
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root;
#else
    return "/";
#endif
}

std::string BoardRoot::path(const std::string& boardPath) {
#if ZV_PLATFORM_SIM
    if (boardPath.empty() || boardPath[0] != '/') {
        return boardPath;  // relative paths belong to the process's working directory
    }
    // On the board /lib/firmware is the overlay's merged view; every file there lives in the
    // writable upper layer, so both names reach the same file.
    static const std::string kMerged = "/lib/firmware";
    if (boardPath.compare(0, kMerged.size(), kMerged) == 0 &&
        (boardPath.size() == kMerged.size() || boardPath[kMerged.size()] == '/')) {
        return root() + "/overlay/upper" + boardPath;
    }
    const std::string base = root();
    return base == "/" ? boardPath : base + boardPath;
#else
    return boardPath;
#endif
}

bool BoardRoot::prepare() {
#if ZV_PLATFORM_SIM
    return SimBoardLayout(root()).populate();
#else
    return true;
#endif
}

}  // namespace board
