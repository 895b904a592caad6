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

namespace board_test {

class TempBoardRoot : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zv-board-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mRoot = pattern;
        setenv("ZV_BOARD_ROOT", mRoot.c_str(), 1);
        ASSERT_TRUE(board::BoardRoot::prepare());
    }
    void TearDown() override {
        unsetenv("ZV_BOARD_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(mRoot, ec);
    }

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

    std::string mRoot;
};

}  // namespace board_test
