// The simulated board's shell: file commands act on the board root, board actions are recorded.
#include "board_io/ShellRunner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "common/TempBoardRoot.h"
#include "board_io/BoardRoot.h"

using board::ShellRunner;

namespace {

class ShellRunnerTest : public TempBoardRoot {
protected:
    void SetUp() override {
        TempBoardRoot::SetUp();
        // The root is populated so that the file commands below find their board files.
        ASSERT_TRUE(board::BoardRoot::prepare());
        // Stand-ins for the host's own board tools: if any ran, its marker file would appear.
        mFakeBin = mRoot + "-bin";
        std::filesystem::create_directories(mFakeBin);
        for (const char* tool : {"reboot", "poweroff", "sysupgrade", "mtd"}) {
            const std::string script = mFakeBin + "/" + tool;
            // Each fake tool creates ran-<tool> in mFakeBin if it is ever executed.
            std::ofstream(script) << "#!/bin/sh\ntouch " << mFakeBin << "/ran-" << tool << "\n";
            chmod(script.c_str(), 0755);
        }
        mOldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        // The fakes come first on PATH, so running any of these tool names would reach them.
        setenv("PATH", (mFakeBin + ":" + mOldPath).c_str(), 1);
    }
    void TearDown() override {
        // PATH is restored before the fake tools are deleted.
        setenv("PATH", mOldPath.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(mFakeBin, ec);
        TempBoardRoot::TearDown();
    }

    std::string mFakeBin;
    std::string mOldPath;
};

TEST_F(ShellRunnerTest, BoardActionsAreRecordedNeverRun) {
    // Board actions are mixed with file steps here, some placed before the action and joined by
    // &&.
    const std::vector<std::string> commands = {
        "reboot",
        "sync && sleep 1 && reboot",
        "sysupgrade -v /tmp/upgrade.bin",
        "cp /mnt/sda1/VI_Vuvi_Quilla_sys_v1.2.3 /tmp/ && sysupgrade -v /tmp/VI_Vuvi_Quilla_sys_v1.2.3",
        "mtd -r write /tmp/VI_Vuvi_Quilla_all_v1.2.3 spi0.1",
        "/sbin/poweroff",
        "touch /tmp/marker && reboot",
    };
    for (const std::string& command : commands) {
        // Each action command reports 0, as if it had succeeded.
        EXPECT_EQ(ShellRunner::run(command), 0) << command;
    }
    // Whole command lines are recorded word for word and in order, not just the action's name.
    EXPECT_EQ(ShellRunner::actions(), commands);
    for (const char* tool : {"reboot", "poweroff", "sysupgrade", "mtd"}) {
        EXPECT_FALSE(std::filesystem::exists(mFakeBin + "/ran-" + tool)) << tool;
    }
    // Nothing of a recorded command runs, not even the harmless part before the action.
    EXPECT_FALSE(exists("/tmp/marker"));
}

TEST_F(ShellRunnerTest, FileCommandsActOnTheBoardRoot) {
    write("/mnt/mtdblock6/Log/ZarvoSDK.log.txt", "log");
    // A file command followed by "&& sync" runs against the board root.
    EXPECT_EQ(ShellRunner::run("rm -rf /mnt/mtdblock6/Log/ZarvoSDK.log.txt && sync"), 0);
    EXPECT_FALSE(exists("/mnt/mtdblock6/Log/ZarvoSDK.log.txt"));

    write("/mnt/sda1/pkg.bin", "image");
    EXPECT_EQ(ShellRunner::run("cp /mnt/sda1/pkg.bin /tmp/"), 0);
    EXPECT_EQ(read("/tmp/pkg.bin"), "image");

    // The file is written at its overlay path and then reached through /lib/firmware/e2p.
    write("/overlay/upper/lib/firmware/e2p", std::string(64, '\xff'));
    std::string out;
    EXPECT_EQ(ShellRunner::capture("hexdump /lib/firmware/e2p", out), 0);
    // The first 47 characters are the offset followed by eight 16-bit words, all ffff.
    EXPECT_EQ(out.substr(0, 47), "0000000 ffff ffff ffff ffff ffff ffff ffff ffff");
    EXPECT_EQ(ShellRunner::run("rm -f /lib/firmware/e2p"), 0);
    EXPECT_EQ(ShellRunner::run("dd if=/dev/mtd3 of=/lib/firmware/e2p && sync"), 0);
    // Copying /dev/mtd3 with dd brings the parameter file back as a byte-for-byte copy.
    EXPECT_EQ(read("/overlay/upper/lib/firmware/e2p"), read("/dev/mtd3"));
    EXPECT_EQ(ShellRunner::run("touch /mnt/mtdblock6/E2pRecoverMac && sync"), 0);
    EXPECT_TRUE(exists("/mnt/mtdblock6/E2pRecoverMac"));
    // None of these file commands is recorded as a board action.
    EXPECT_TRUE(ShellRunner::actions().empty());
}

TEST_F(ShellRunnerTest, UsbVersionQueryReadsTheDeviceList) {
    std::string out;
    // The cat, grep with context and cut pipeline runs against the simulated USB device list and
    // yields "3\n".
    EXPECT_EQ(ShellRunner::capture(
                  "cat /sys/kernel/debug/usb/devices | grep Manufacturer=Mervane -B4 -A7 | grep Ver | cut -b 10", out),
              0);
    EXPECT_EQ(out, "3\n");
}

TEST_F(ShellRunnerTest, FailuresAndRefusalsAreReported) {
    std::string out;
    // A failing cp gives a non-zero status, and && stops the chain before touch.
    EXPECT_NE(ShellRunner::run("cp /mnt/sda1/missing /tmp/ && touch /tmp/after"), 0);
    EXPECT_FALSE(exists("/tmp/after"));  // && stops at the failure
    // Refused forms: command substitution, output redirection, a network tool, a path that climbs
    // with "..", a quoted space, a leading pipe and a trailing ||.
    const std::vector<std::string> refused = {
        "rm -f /tmp/$(touch /tmp/x)", "cat /etc/firmware_version > /tmp/copy", "curl http://example.com",
        "cp /mnt/sda1/../../../etc/passwd /tmp/", "touch '/tmp/a b'", "| cat", "cat /dev/console ||",
    };
    for (const std::string& command : refused) {
        // Every refusal returns 127, and the checks after the loop show their files were never
        // created.
        EXPECT_EQ(ShellRunner::run(command), 127) << command;
    }
    EXPECT_FALSE(exists("/tmp/copy"));
    EXPECT_FALSE(exists("/tmp/passwd"));
}

}  // namespace
