// Test fixtures of the board: a fresh temporary board root, bare (TempBoardRoot) or laid out as
// the board starts it (PreparedBoardRoot).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board_io/BoardRoot.h"
#include "common/ScopedBoardRoot.h"

// A bare board root: files are reached by joining the board path to the root literally, so tests
// of the board's own path resolution do not check it against itself.
class TempBoardRoot : public ::testing::Test {
protected:
    std::string file(const std::string& boardPath) const { return mRoot + boardPath; }
    std::string read(const std::string& boardPath) const {
        std::ifstream in(file(boardPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void write(const std::string& boardPath, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(file(boardPath)).parent_path());
        std::ofstream out(file(boardPath), std::ios::binary | std::ios::trunc);
        out << content;
    }
    bool exists(const std::string& boardPath) const { return std::filesystem::exists(file(boardPath)); }

    ScopedBoardRoot mBoardRoot{"zvb"};
    std::string mRoot = mBoardRoot.path();
};

// A board root laid out as the board starts it (GPIO files, parameter file, ...), reached through
// the board's path mapping.
class PreparedBoardRoot : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(board::BoardRoot::prepare()); }

    // The host file behind a board path.
    static std::string hostPath(const std::string& boardPath) { return board::BoardRoot::path(boardPath); }

    static std::string readText(const std::string& boardPath) {
        std::ifstream in(hostPath(boardPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::vector<uint8_t> readBytes(const std::string& boardPath) {
        std::string text = readText(boardPath);
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    static void writeText(const std::string& boardPath, const std::string& text) {
        std::ofstream out(hostPath(boardPath), std::ios::binary | std::ios::trunc);
        out << text;
    }
    static void writeBytes(const std::string& boardPath, const std::vector<uint8_t>& bytes) {
        writeText(boardPath, std::string(bytes.begin(), bytes.end()));
    }
    static bool exists(const std::string& boardPath) { return std::filesystem::exists(hostPath(boardPath)); }

    ScopedBoardRoot mBoardRoot;
    std::string mRoot = mBoardRoot.path();
};
