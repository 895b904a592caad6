// Test helper: a fresh simulated board under a temporary directory, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/BoardRoot.h"
#include "common/ScopedBoardRoot.h"

namespace board_test {

// Members are constructed before SetUp runs, so mBoardRoot is already in place when prepare is
// called.
class TempBoardRoot : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(board::BoardRoot::prepare()); }

    // The host file behind a board path.
    static std::string hostPath(const std::string& boardPath) { return board::BoardRoot::path(boardPath); }

    // A missing or unreadable file gives an empty string, because the stream then yields no
    // characters.
    static std::string readText(const std::string& boardPath) {
        std::ifstream in(hostPath(boardPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::vector<uint8_t> readBytes(const std::string& boardPath) {
        std::string text = readText(boardPath);
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    // Truncates and rewrites the whole file; a missing file is created only if its directory
    // exists.
    static void writeText(const std::string& boardPath, const std::string& text) {
        std::ofstream out(hostPath(boardPath), std::ios::binary | std::ios::trunc);
        out << text;
    }
    static void writeBytes(const std::string& boardPath, const std::vector<uint8_t>& bytes) {
        writeText(boardPath, std::string(bytes.begin(), bytes.end()));
    }
    static bool exists(const std::string& boardPath) { return std::filesystem::exists(hostPath(boardPath)); }

    ScopedBoardRoot mBoardRoot;
    // Initialised from mBoardRoot, which must therefore stay declared above it.
    std::string mRoot = mBoardRoot.path();
};

}  // namespace board_test
