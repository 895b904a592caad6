// Board root resolution: "/" on the board, a simulated board directory in sim builds.
#include "board_io/BoardRoot.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#if ZV_PLATFORM_SIM
#include "sim/SimBoardLayout.h"
#endif

namespace board {

namespace {

std::mutex gOverrideMutex;  // guards gOverride
std::string gOverride;      // a test's root; empty: the build's own

std::string overriddenRoot() {
    std::lock_guard<std::mutex> lock(gOverrideMutex);
    return gOverride;
}

#if ZV_PLATFORM_SIM
std::string envOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}
#endif

void trimTrailingSlashes(std::string& dir) {
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
}

}  // namespace

std::string BoardRoot::root() {
    std::string root = overriddenRoot();
    if (!root.empty()) {
        return root;
    }
#if ZV_PLATFORM_SIM
    root = envOrEmpty("ZV_BOARD_ROOT");
    if (root.empty()) {
        const std::string runtime = envOrEmpty("XDG_RUNTIME_DIR");
        root = runtime.empty() ? "/tmp/zv-board-" + std::to_string(getuid()) : runtime + "/zv-board";
    }
    trimTrailingSlashes(root);
    return root;
#else
    return "/";
#endif
}

std::string BoardRoot::path(const std::string& boardPath) {
    if (boardPath.empty() || boardPath[0] != '/') {
        return boardPath;  // relative paths belong to the process's working directory
    }
#if ZV_PLATFORM_SIM
    // On the board /lib/firmware is the overlay's merged view; every file there lives in the
    // writable upper layer, so both names reach the same file.
    static const std::string kMerged = "/lib/firmware";
    if (boardPath.compare(0, kMerged.size(), kMerged) == 0 &&
        (boardPath.size() == kMerged.size() || boardPath[kMerged.size()] == '/')) {
        return root() + "/overlay/upper" + boardPath;
    }
#endif
    const std::string base = root();
    return base == "/" ? boardPath : base + boardPath;
}

bool BoardRoot::prepare() {
#if ZV_PLATFORM_SIM
    return SimBoardLayout(root()).populate();
#else
    return true;
#endif
}

void BoardRoot::overrideRoot(const std::string& dir) {
    std::string root = dir;
    trimTrailingSlashes(root);
    std::lock_guard<std::mutex> lock(gOverrideMutex);
    gOverride = root;
}

}  // namespace board
