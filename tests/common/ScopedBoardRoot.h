// Test support: a fresh temporary board root, named by ZV_BOARD_ROOT while the object lives.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

class ScopedBoardRoot {
public:
    // mkdtemp rewrites the XXXXXX in pattern in place, so afterwards pattern names the directory
    // it created. If creation fails the constructor throws. setenv with 1 replaces any earlier
    // value of ZV_BOARD_ROOT.
    explicit ScopedBoardRoot(const char* prefix = "zv-board-test") {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary board root");
        }
        mPath = pattern;
        setenv("ZV_BOARD_ROOT", mPath.c_str(), 1);
    }
    // Unsets the variable, then deletes the whole tree. Removal errors go into a discarded
    // error_code, so the destructor does not throw.
    ~ScopedBoardRoot() {
        unsetenv("ZV_BOARD_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    ScopedBoardRoot(const ScopedBoardRoot&) = delete;
    ScopedBoardRoot& operator=(const ScopedBoardRoot&) = delete;

    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};
