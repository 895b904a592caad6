// The zvsim command line: help, bad commands, a missing board and requests to a running board.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "common/TempBoardRoot.h"
#include "board_io/BoardPlatform.h"
#include "board_io/SimFuelGauge.h"

namespace {

// status stays -1 when popen fails or the child did not exit normally.
struct CliResult {
    int status = -1;
    std::string output;  // standard output and error together
};

class ZvsimCliTest : public TempBoardRoot {
protected:
    // The arguments are the test's own fixed words, never outside input.
    CliResult zvsim(const std::string& args) {
        CliResult run;
        // Runs through the shell with stderr folded into stdout; the child inherits this process's
        // environment, including the board root variable the fixture sets.
        FILE* pipe = popen((std::string(ZVSIM_PATH) + " " + args + " 2>&1").c_str(), "r");
        if (pipe == nullptr) {
            return run;
        }
        char buf[512];
        // Reads until end of file, which comes once zvsim exits and its side of the pipe closes.
        for (size_t n; (n = fread(buf, 1, sizeof(buf), pipe)) > 0;) {
            run.output.append(buf, n);
        }
        const int status = pclose(pipe);
        // pclose gives a wait status; only a normal exit yields an exit code, a child ended by a
        // signal gives -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
    // Counts newline characters, so a last line without a trailing newline is not counted and "one
    // line" means exactly one terminated line.
    static int lines(const std::string& text) {
        int n = 0;
        for (char c : text) {
            n += c == '\n';
        }
        return n;
    }
};

TEST_F(ZvsimCliTest, HelpListsTheCommands) {
    const CliResult run = zvsim("help");
    EXPECT_EQ(run.status, 0);
    for (const char* command : {"camera unplug|plug|boot", "key first|reset click|double|hold", "battery PERCENT",
                                "usb insert DIR", "usb remove", "fault OPERATION TYPE", "fault clear", "actions",
                                "firmware DIR"}) {
        EXPECT_NE(run.output.find(command), std::string::npos) << command;
    }
}

TEST_F(ZvsimCliTest, UnknownCommandsAndMissingBoardFailOnOneLine) {
    // No board is started in this test, so even a valid command such as "camera unplug" must fail,
    // with one line of output.
    for (const char* args : {"bogus", "camera unplug", "usb insert /nonexistent/dir"}) {
        const CliResult run = zvsim(args);
        EXPECT_NE(run.status, 0) << args;
        EXPECT_EQ(lines(run.output), 1) << args << run.output;
    }
    EXPECT_NE(zvsim("").status, 0);
    EXPECT_NE(zvsim("camera unplug").output.find("no simulated board"), std::string::npos);
}

TEST_F(ZvsimCliTest, RunningBoardTakesRequests) {
    // Starts the simulated board in this process; zvsim reaches it through the shared board root.
    board::BoardPlatform::start();
    EXPECT_EQ(zvsim("battery 33 3650").status, 0);
    // The requested percentage must show up in the simulated fuel gauge at register 0x04.
    EXPECT_EQ(board::SimFuelGauge::instance().peek(0x04), 33);
    // 500 is beyond the accepted percentage and is refused with a one-line message.
    const CliResult refused = zvsim("battery 500 3650");
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(lines(refused.output), 1);
    const CliResult actions = zvsim("actions");
    EXPECT_EQ(actions.status, 0);
    // Nothing has run on the board yet, so the action log prints nothing, not even a newline.
    EXPECT_EQ(actions.output, "");
    board::BoardPlatform::stop();
}

}  // namespace
