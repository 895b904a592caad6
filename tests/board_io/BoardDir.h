// Test fixture: a temporary directory laid out like the board's file system, standing in for "/".
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "board_io/BoardRoot.h"

class BoardDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = "/tmp/zv-board-io-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        board::BoardRoot::overrideRoot(mDir);
    }
    void TearDown() override {
        board::BoardRoot::overrideRoot("");
        std::error_code ignored;
        std::filesystem::remove_all(mDir, ignored);
    }

    // The host file behind a board path, joined literally so the board's resolution is checked.
    std::string file(const std::string& boardPath) const { return mDir + boardPath; }
    void write(const std::string& boardPath, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(file(boardPath)).parent_path());
        std::ofstream out(file(boardPath), std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::string read(const std::string& boardPath) const {
        std::ifstream in(file(boardPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& boardPath) const { return std::filesystem::exists(file(boardPath)); }

    // A pin as the kernel shows it once exported: its directory with the attribute files.
    void exportedPin(int gpio) const {
        const std::string dir = "/sys/class/gpio/gpio" + std::to_string(gpio);
        for (const char* attribute : {"direction", "active_low", "value", "edge"}) {
            write(dir + "/" + attribute, "");
        }
    }

    std::string mDir;
};
