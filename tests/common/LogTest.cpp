// The log facade: texts byte for byte on the caller's stream, stdio's pending text first, whole lines
// from several threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Log.h"

namespace {

// Points stdout and stderr at one temporary file for the fixture's life, as the server's supervisor
// does, so that the order of the two streams can be read back.
class SharedOutputFile {
public:
    // Both streams are flushed before the redirect, so text buffered for the old destinations
    // cannot land in the temporary file. mkstemp rewrites the XXXXXX in pattern in place, so
    // pattern holds the real file name afterwards. dup keeps copies of the original descriptors
    // for the destructor.
    SharedOutputFile() {
        std::fflush(stdout);
        std::fflush(stderr);
        char pattern[] = "/tmp/zv-log-XXXXXX";
        mFd = mkstemp(pattern);
        mPath = pattern;
        mSavedOut = dup(STDOUT_FILENO);
        mSavedErr = dup(STDERR_FILENO);
        dup2(mFd, STDOUT_FILENO);
        dup2(mFd, STDERR_FILENO);
    }
    // Flushes first so every buffered byte reaches the temporary file before the original
    // descriptors are put back. Then it closes the saved copies and the file and removes it.
    ~SharedOutputFile() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(mSavedOut, STDOUT_FILENO);
        dup2(mSavedErr, STDERR_FILENO);
        close(mSavedOut);
        close(mSavedErr);
        close(mFd);
        std::remove(mPath.c_str());
    }
    SharedOutputFile(const SharedOutputFile&) = delete;
    SharedOutputFile& operator=(const SharedOutputFile&) = delete;

    // What reached the file so far; nothing is flushed on the way, so text left in a stdio buffer
    // is missing.
    std::string text() const {
        // Opens a fresh reader on each call, so it sees whatever bytes the shared descriptors have
        // written up to that moment.
        std::ifstream in(mPath);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::string mPath;
    int mFd = -1;
    int mSavedOut = -1;
    int mSavedErr = -1;
};

// One call with the exact text expected on each stream. An empty string means that stream must
// receive nothing at all.
struct Case {
    const char* name;
    std::function<void()> call;
    std::string out;
    std::string err;
};

TEST(LogTest, WritesEachFormOnItsStreamByteForByte) {
    // 1500 characters, so the formatted text is far longer than the 20-odd bytes of the other outf
    // cases.
    const std::string longText(1500, 'x');
    const std::vector<Case> cases = {
        {"outf", [] { Log::outf("[%d] width === %d\n", 434, 640); }, "[434] width === 640\n", ""},
        {"outf without newline", [] { Log::outf("%.*s", 3, "abcdef"); }, "abc", ""},
        {"outf with escapes and doubled spaces", [] { Log::outf("\033[33m[%s]  %u\033[0m\r\n", "f", 7u); },
         "\033[33m[f]  7\033[0m\r\n", ""},
        {"outf longer than the short buffer", [&] { Log::outf("<%s>\n", longText.c_str()); }, "<" + longText + ">\n",
         ""},
        {"errf", [] { Log::errf("Assertion failed: %d\n", 3); }, "", "Assertion failed: 3\n"},
        {"out keeps the text as it is", [] { Log::out("server stop !\n"); }, "server stop !\n", ""},
        {"err keeps the text as it is", [] { Log::err("already\n"); }, "", "already\n"},
        {"line adds one newline", [] { Log::line("idle>300s, shutdown---! "); }, "idle>300s, shutdown---! \n", ""},
        {"line of an empty text", [] { Log::line(""); }, "\n", ""},
        {"sysError names errno",
         [] {
             // errno is set just before the call so that sysError reads this value. The expected
             // text is the caller's text, ": ", the system message, then a newline.
             errno = ENOENT;
             Log::sysError("open error");
         },
         "", "open error: No such file or directory\n"},
        {"sysError keeps a newline the caller wrote",
         [] {
             // The caller's trailing newline is kept as it is, so ": " and the message start on
             // the next line.
             errno = ENOMEM;
             Log::sysError("[i2c_write] malloc outbuf error\n");
         },
         "", "[i2c_write] malloc outbuf error\n: Cannot allocate memory\n"},
        {"sysError without a text",
         [] {
             // With an empty text neither the text nor ": " is written, only the message and its
             // newline.
             errno = EBADF;
             Log::sysError("");
         },
         "", "Bad file descriptor\n"},
    };
    // Each case captures stdout and stderr separately, so a text written to the wrong stream fails
    // on both expectations.
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c.call();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
    }
}

TEST(LogTest, FormattedFormsReturnTheByteCountLikePrintf) {
    testing::internal::CaptureStdout();
    // "v0.0.3\n" is 7 bytes: v, 0, dot, 0, dot, 3 and the newline.
    const int written = Log::outf("v%d.%d.%d\n", 0, 0, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "v0.0.3\n");
    EXPECT_EQ(written, 7);
}

TEST(LogTest, SysErrorLeavesErrnoAsItFoundIt) {
    testing::internal::CaptureStderr();
    // errno is compared after the call, so the test fails if sysError changes it while building
    // its message.
    errno = EACCES;
    Log::sysError("read error");
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "read error: Permission denied\n");
}

// text() never flushes, so seeing each text at once shows the call wrote it straight to the file,
// even without a newline.
TEST(LogTest, EveryMessageIsOnTheFileBeforeTheCallReturns) {
    SharedOutputFile file;
    Log::out("a\n");
    EXPECT_EQ(file.text(), "a\n");
    Log::outf("%s", "no newline yet");
    EXPECT_EQ(file.text(), "a\nno newline yet");
}

// Both streams point at one file, so the order in it matches the order of the calls only if each
// call finished writing before the next began.
TEST(LogTest, OrderAcrossStdoutAndStderrIsTheOrderOfTheCalls) {
    SharedOutputFile file;
    Log::out("one\n");
    Log::err("two\n");
    Log::outf("%s\n", "three");
    Log::errf("%s\n", "four");
    Log::line("five");
    EXPECT_EQ(file.text(), "one\ntwo\nthree\nfour\nfive\n");
}

// The fputs text stays in stdio's buffer. It shows up before the message only if Log::line flushes
// stdio before writing.
TEST(LogTest, TextLeftInTheStdioBufferGoesOutFirst) {
    SharedOutputFile file;
    // stdout is fully buffered here (a file), so printf's text waits in stdio until the log writes.
    std::fputs("pending ", stdout);
    Log::line("then the message");
    EXPECT_EQ(file.text(), "pending then the message\n");
}

// Eight threads each write 200 lines to one shared file. Even iterations go through outf and odd
// ones through err, so both streams and both forms interleave.
TEST(LogTest, LinesFromSeveralThreadsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    // Longer than the short buffer, so both formatting paths run, and long enough that a torn write
    // would show.
    constexpr int kWidth = 700;
    SharedOutputFile file;
    {
        // jthreads join when this block ends, so all writing is done before the file is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                const std::string body(kWidth, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) {
                    if (i % 2 == 0) {
                        Log::outf("%s\n", body.c_str());
                    } else {
                        Log::err(body + "\n");
                    }
                }
            });
        }
    }
    // A line shorter or longer than 700 characters, or mixing letters, means two writes
    // interleaved. The per-letter counts must each be 200, for a total of 1600 lines.
    std::istringstream lines(file.text());
    std::vector<int> perThread(kThreads, 0);
    int total = 0;
    for (std::string line; std::getline(lines, line); ++total) {
        ASSERT_EQ(line.size(), static_cast<size_t>(kWidth)) << "line " << total;
        const char owner = line.front();
        ASSERT_EQ(line.find_first_not_of(owner), std::string::npos) << "line " << total << " is torn";
        ASSERT_GE(owner, 'a');
        ASSERT_LT(owner, 'a' + kThreads);
        ++perThread[static_cast<size_t>(owner - 'a')];
    }
    EXPECT_EQ(total, kThreads * kLines);
    for (int count : perThread) {
        EXPECT_EQ(count, kLines);
    }
}

}  // namespace
