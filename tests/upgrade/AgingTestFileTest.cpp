// The aging-test length read from the stick's file.
#include "upgrade/AgingTestFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct DurationCase {
    std::string content;
    // The parser returns 0 for any content it cannot use.
    int seconds;  // 0: no usable time, the default applies
};

class AgingTestFileParse : public ::testing::TestWithParam<DurationCase> {};

TEST_P(AgingTestFileParse, ReadsTimeOrNothing) {
    EXPECT_EQ(AgingTestFile::parseSeconds(GetParam().content), GetParam().seconds) << GetParam().content;
}

// Only a lowercase "time=" at the very start is accepted, followed by a value from 1 to 65535. A
// leading space or '+' before the digits is allowed, and junk after them is ignored. Zero,
// negatives, values above 65535, overflow, no digits, a different key or case, and a space before
// the key all give 0. The last case is built with an explicit length of 8 so that its NUL stays
// inside the content.
INSTANTIATE_TEST_SUITE_P(
    Contents, AgingTestFileParse,
    ::testing::Values(DurationCase{"time=3", 3}, DurationCase{"time=3\n", 3}, DurationCase{"time=600\r\n", 600},
                      DurationCase{"time= 42", 42}, DurationCase{"time=+42", 42}, DurationCase{"time=30abc", 30},
                      DurationCase{"time=65535", 65535}, DurationCase{"time=1", 1},
                      DurationCase{"time=0", 0}, DurationCase{"time=65536", 0}, DurationCase{"time=70000", 0},
                      DurationCase{"time=99999999999999999999", 0}, DurationCase{"time=-5", 0},
                      DurationCase{"time=", 0}, DurationCase{"time=abc", 0}, DurationCase{"", 0},
                      DurationCase{"Time=30", 0}, DurationCase{" time=30", 0}, DurationCase{"duration=30", 0},
                      DurationCase{std::string("time=\0" "30", 8), 0}));

class AgingTestFileRead : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zv-aging-file-XXXXXX";
        // mkstemp creates a unique empty file; the descriptor is closed because write reopens the
        // file by path.
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        mPath = pattern;
    }
    void TearDown() override { std::remove(mPath.c_str()); }
    // Binary mode with truncation makes the file hold exactly text.
    void write(const std::string& text) { std::ofstream(mPath, std::ios::binary | std::ios::trunc) << text; }

    std::string mPath;
};

TEST_F(AgingTestFileRead, ReadsTheFileAndForgetsEarlierTimes) {
    write("time=25\n");
    EXPECT_EQ(AgingTestFile::readSeconds(mPath), 25);
    // Each read parses the file again, so an earlier valid time does not carry over to unusable
    // content.
    write("garbage\n");
    EXPECT_EQ(AgingTestFile::readSeconds(mPath), 0);
    // Only the leading "time=7" line matters; the 10000 bytes after it do not change the result.
    write("time=7\n" + std::string(10000, 'x'));
    EXPECT_EQ(AgingTestFile::readSeconds(mPath), 7);
}

TEST_F(AgingTestFileRead, MissingFileHasNoTime) {
    EXPECT_EQ(AgingTestFile::readSeconds(mPath + "-missing"), 0);
}

}  // namespace
