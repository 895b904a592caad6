// The board's shell runner: exit statuses and captured output of harmless commands.
#include <gtest/gtest.h>

#include <string>

#include "board_io/ShellRunner.h"
#include "board_io/SystemShell.h"

namespace {

// run returns the shell's exit status, so "exit 3" gives 3.
TEST(SystemShellTest, RunReportsTheExitStatus) {
    struct Case {
        const char* command;
        int status;
    };
    const Case cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"test -d /", 0},
        {"kill -9 $$", -1},  // killed by a signal: no exit status
    };
    for (const Case& c : cases) {
        // "kill -9 $$" kills the shell itself, which leaves no exit status, so run returns -1.
        EXPECT_EQ(board::SystemShell::run(c.command), c.status) << c.command;
    }
}

// Only standard output is collected; stderr is left out.
TEST(SystemShellTest, CaptureCollectsStandardOutputOnly) {
    struct Case {
        const char* command;
        const char* output;
        int status;
    };
    const Case cases[] = {
        {"printf 'a\\nb'", "a\nb", 0},
        {"printf x; exit 2", "x", 2},
        {"echo hidden >&2", "", 0},
        {"head -c 10000 /dev/zero | tr '\\0' z | wc -c", "10000\n", 0},
    };
    // The last case is a pipeline run inside the shell, and only its final count of "10000\n" is
    // captured.
    for (const Case& c : cases) {
        // Seeded with "stale" to show that capture replaces the string rather than appending to
        // it.
        std::string output = "stale";
        EXPECT_EQ(board::SystemShell::capture(c.command, output), c.status) << c.command;
        EXPECT_EQ(output, c.output) << c.command;
    }
}

#if ZV_PLATFORM_BOARD
// In board builds ShellRunner passes commands to the real shell and records no board actions.
TEST(SystemShellTest, BoardShellRunnerIsTheSystemShell) {
    std::string output;
    EXPECT_EQ(board::ShellRunner::capture("printf '%s' board", output), 0);
    EXPECT_EQ(output, "board");
    EXPECT_TRUE(board::ShellRunner::actions().empty());
}
#endif

}  // namespace
