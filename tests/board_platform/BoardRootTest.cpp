// Board root resolution and the population of a simulated board.
#include "board_io/BoardRoot.h"

#include <gtest/gtest.h>

#include "common/TempBoardRoot.h"

using board::BoardRoot;

namespace {

class BoardRootTest : public TempBoardRoot {};

TEST_F(BoardRootTest, RootFollowsEnvironmentThenRuntimeDirThenTmp) {
    // TempBoardRoot's root is the one resolved first.
    EXPECT_EQ(BoardRoot::root(), mRoot);
    // Trailing slashes are stripped, so "root//" resolves to the same root.
    setenv("ZV_BOARD_ROOT", (mRoot + "//").c_str(), 1);
    EXPECT_EQ(BoardRoot::root(), mRoot);
    unsetenv("ZV_BOARD_ROOT");
    // With ZV_BOARD_ROOT unset, XDG_RUNTIME_DIR followed by "/zv-board" comes next.
    setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(BoardRoot::root(), "/run/user/4242/zv-board");
    unsetenv("XDG_RUNTIME_DIR");
    // The last fallback is per user: /tmp/zv-board- followed by the uid.
    EXPECT_EQ(BoardRoot::root(), "/tmp/zv-board-" + std::to_string(getuid()));
}

TEST_F(BoardRootTest, PathsMoveUnderTheRoot) {
    // Absolute paths, including ones under /tmp, get the root as a prefix.
    EXPECT_EQ(BoardRoot::path("/sys/class/gpio/gpio226/value"), mRoot + "/sys/class/gpio/gpio226/value");
    EXPECT_EQ(BoardRoot::path("/tmp/upgrade.bin"), mRoot + "/tmp/upgrade.bin");
    // Relative paths are returned unchanged.
    EXPECT_EQ(BoardRoot::path("./firmware/"), "./firmware/");
    // The parameter file and its overlay copy are one file, as through the board's overlay mount.
    EXPECT_EQ(BoardRoot::path("/lib/firmware/e2p"), BoardRoot::path("/overlay/upper/lib/firmware/e2p"));
    // Only the exact /lib/firmware directory is redirected; a name that merely starts with it is
    // not.
    EXPECT_EQ(BoardRoot::path("/lib/firmwarex"), mRoot + "/lib/firmwarex");
}

TEST_F(BoardRootTest, FreshRootHoldsTheWholeBoard) {
    // prepare fills an empty root and returns true.
    ASSERT_TRUE(BoardRoot::prepare());
    // Each of the eight pins gets all four attribute files.
    for (int gpio : {226, 227, 418, 441, 442, 443, 458, 460}) {
        const std::string dir = "/sys/class/gpio/gpio" + std::to_string(gpio);
        for (const char* attr : {"/direction", "/active_low", "/value", "/edge"}) {
            EXPECT_TRUE(exists(dir + attr)) << dir << attr;
        }
    }
    EXPECT_EQ(read("/sys/class/gpio/gpio226/value"), "1\n");  // a released key, active low
    const std::string params = read("/overlay/upper/lib/firmware/e2p");
    // The parameter file is 65536 bytes, and /dev/mtd3 holds an identical copy of it.
    ASSERT_EQ(params.size(), 65536u);
    EXPECT_EQ(read("/dev/mtd3"), params);
    // The barcode area at 4096 carries the simulator's marker, the MAC and calibration areas are
    // non-zero, and the first 16 bytes are not all 0xff.
    EXPECT_EQ(params.substr(4096, 5), "ZVSIM");
    EXPECT_NE(params.substr(4, 6), std::string(6, '\0'));    // MAC
    EXPECT_NE(params.substr(902, 6), std::string(6, '\0'));  // Wi-Fi calibration
    EXPECT_NE(params.substr(0, 16), std::string(16, '\xff'));
    // Only the leading version prefix is checked, so whatever follows it is free to change.
    EXPECT_EQ(read("/etc/firmware_version").substr(0, 6), "v1.0.0");
    EXPECT_NE(read("/sys/kernel/debug/usb/devices").find("Manufacturer=Mervane"), std::string::npos);
    for (const char* path : {"/mnt/sda1", "/mnt/mtdblock6", "/tmp", "/dev/console", "/sys/class/gpio/export"}) {
        EXPECT_TRUE(exists(path)) << path;
    }
}

TEST_F(BoardRootTest, SecondPrepareKeepsWhatWasWritten) {
    ASSERT_TRUE(BoardRoot::prepare());
    write("/sys/class/gpio/gpio442/value", "1\n");
    write("/etc/firmware_version", "v2.0.0_20250101\n");
    write("/mnt/sda1/Agingtest.txt", "time=10\n");
    // The console node is deleted so the second prepare can show that missing entries come back
    // while written ones are kept.
    std::filesystem::remove(file("/dev/console"));
    ASSERT_TRUE(BoardRoot::prepare());
    EXPECT_EQ(read("/sys/class/gpio/gpio442/value"), "1\n");
    EXPECT_EQ(read("/etc/firmware_version"), "v2.0.0_20250101\n");
    EXPECT_EQ(read("/mnt/sda1/Agingtest.txt"), "time=10\n");
    EXPECT_TRUE(exists("/dev/console"));  // what went missing is put back
}

TEST_F(BoardRootTest, HostRootIsNeverPopulated) {
    // prepare returns false when the root is "/", so it writes nothing into the host's own tree.
    setenv("ZV_BOARD_ROOT", "/", 1);
    EXPECT_FALSE(BoardRoot::prepare());
}

}  // namespace
