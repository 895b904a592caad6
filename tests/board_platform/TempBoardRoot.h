// Test fixture: a fresh board root in a temporary directory, named by ZV_BOARD_ROOT.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/ScopedBoardRoot.h"

class TempBoardRoot : public ::testing::Test {
protected:
    // Plain concatenation, so a board path must start with a slash to land inside the root; one
    // without, such as "-stick dir/x", names a sibling of the root directory.
    std::string file(const std::string& boardPath) const { return mRoot + boardPath; }
    // A missing or unreadable file yields an empty string, because the stream fails and the
    // iterator range is empty.
    std::string read(const std::string& boardPath) const {
        std::ifstream in(file(boardPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Creates any missing parent directories first and replaces earlier content.
    void write(const std::string& boardPath, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(file(boardPath)).parent_path());
        std::ofstream out(file(boardPath), std::ios::binary | std::ios::trunc);
        out << content;
    }
    bool exists(const std::string& boardPath) const { return std::filesystem::exists(file(boardPath)); }

    ScopedBoardRoot mBoardRoot{"zvb"};
    // Initialised after mBoardRoot only because it is declared after it; swapping the two
    // declarations would read the path of an unconstructed member.
    std::string mRoot = mBoardRoot.path();
};
