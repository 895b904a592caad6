// Board packages: copied with file I/O and checked before the install command runs.
#include "upgrade/PackageInstaller.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "board_io/BoardRoot.h"
#include "common/ScopedBoardRoot.h"

namespace {

using Kind = StickFileName::Kind;

// Fixture shared by the installer tests; `SetUp` prepares the board root, and `mRoot` is built
// earlier because members are initialised before `SetUp` runs.
class PackageInstallerTest : public ::testing::Test {
protected:
    // An `ASSERT` in `SetUp` stops the test before its body, so no test runs against an unprepared
    // root.
    void SetUp() override { ASSERT_TRUE(board::BoardRoot::prepare()); }

    // Maps a board path such as `/tmp/pkg` to the real host path through `BoardRoot::path`, so
    // tests use the same paths the installer does.
    static std::string host(const std::string& boardPath) { return board::BoardRoot::path(boardPath); }
    static void writeFile(const std::string& hostPath, const std::string& content) {
        // The temporary stream truncates any earlier content and flushes when the full expression
        // ends, so the file is complete before the next line reads it.
        std::ofstream(hostPath, std::ios::binary | std::ios::trunc) << content;
    }
    static std::string readFile(const std::string& hostPath) {
        std::ifstream in(hostPath, std::ios::binary);
        // Reads the whole file in binary so NUL and high bytes survive; a missing file gives an
        // empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The installer gets a shell runner that only records each command and reports exit code 0, so
    // nothing really runs. The lambda captures `this`, so the installer must not outlive the
    // fixture.
    PackageInstaller installer() {
        return PackageInstaller([this](const std::string& command) {
            mCommands.push_back(command);
            return 0;
        });
    }

    ScopedBoardRoot mRoot{"zv-installer-test"};
    std::vector<std::string> mCommands;
};

// Lowers the file size limit so that writes beyond it fail, as on a full /tmp.
class ScopedFileSizeLimit {
public:
    // Saves the current limit, ignores `SIGXFSZ` so an oversized write fails with an error instead
    // of ending the process, then lowers only the soft limit `rlim_cur`.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mSaved);
        mOldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = mSaved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores the saved limit first and the signal handler second, so no write can exceed the
    // lowered limit while the handler is back to its old setting.
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mSaved);
        signal(SIGXFSZ, mOldHandler);
    }

private:
    rlimit mSaved{};
    sighandler_t mOldHandler;
};

// 200000 bytes of `i * 7` cast to `char`; because 7 is odd, every byte value appears, NUL
// included, so a text-mode or string-terminated copy would not match. The empty file checks that
// zero bytes still count as success.
TEST_F(PackageInstallerTest, CopyIsByteForByte) {
    std::string content;
    for (int i = 0; i < 200000; ++i) {
        content += static_cast<char>(i * 7);
    }
    writeFile(host("/mnt/sda1/pkg"), content);
    EXPECT_TRUE(PackageInstaller::copyChecked(host("/mnt/sda1/pkg"), host("/tmp/pkg")));
    EXPECT_EQ(readFile(host("/tmp/pkg")), content);
    writeFile(host("/mnt/sda1/empty"), "");
    EXPECT_TRUE(PackageInstaller::copyChecked(host("/mnt/sda1/empty"), host("/tmp/empty")));
}

// Three failures, each reported as false: a missing source, a destination whose directory does not
// exist, and a source that is a directory.
TEST_F(PackageInstallerTest, FailedCopiesAreReported) {
    writeFile(host("/mnt/sda1/pkg"), "content");
    EXPECT_FALSE(PackageInstaller::copyChecked(host("/mnt/sda1/missing"), host("/tmp/missing")));
    EXPECT_FALSE(PackageInstaller::copyChecked(host("/mnt/sda1/pkg"), host("/no-such-dir/pkg")));
    EXPECT_FALSE(PackageInstaller::copyChecked(host("/mnt/sda1"), host("/tmp/dir")));
}

// The source is 256 KiB but writes stop at 16 KiB, so the copy comes up short. The result must be
// `CopyFailed` with no command run, and the partial file in `/tmp` stays smaller than the source.
// The limit's scope ends before the file size is read.
TEST_F(PackageInstallerTest, ShortCopyInstallsNothing) {
    const std::string name = "VI_Vuvi_Quilla_sys_v2.0.0.bin";
    writeFile(host("/mnt/sda1/" + name), std::string(256 * 1024, 'p'));
    PackageInstaller::Result result;
    {
        ScopedFileSizeLimit limit(16 * 1024);
        result = installer().install(Kind::SystemPackage, name);
    }
    EXPECT_EQ(result, PackageInstaller::Result::CopyFailed);
    EXPECT_TRUE(mCommands.empty());
    EXPECT_LT(std::filesystem::file_size(host("/tmp/" + name)), 256u * 1024);
}

// The recorded command names the `/tmp` copy in single quotes, and the copy keeps the stick file's
// content.
TEST_F(PackageInstallerTest, InstallRunsTheCommandOnTheCopy) {
    const std::string name = "VI_Vuvi_Quilla_all_v2.0.0.bin";
    writeFile(host("/mnt/sda1/" + name), "image");
    EXPECT_EQ(installer().install(Kind::FullPackage, name), PackageInstaller::Result::Installed);
    EXPECT_EQ(mCommands, std::vector<std::string>{"mtd -r write '/tmp/" + name + "' spi0.1"});
    EXPECT_EQ(readFile(host("/tmp/" + name)), "image");
}

// Names with `;`, `$()`, `..`/`/` or nothing at all are rejected as `UnsafeName`, and no command
// is recorded for any of them.
TEST_F(PackageInstallerTest, UnsafeNamesAreNeitherCopiedNorRun) {
    const std::vector<std::string> names = {"VI_Vuvi_Quilla_sys_v9.9.9;reboot", "VI_Vuvi_Quilla_sys_$(reboot)",
                                            "VI_Vuvi_Quilla_sys_../../etc/passwd", ""};
    for (const std::string& name : names) {
        EXPECT_EQ(installer().install(Kind::SystemPackage, name), PackageInstaller::Result::UnsafeName) << name;
    }
    EXPECT_TRUE(mCommands.empty());
}

struct CommandCase {
    Kind kind;
    std::string name;
    std::string command;
};

class PackageInstallerCommand : public ::testing::TestWithParam<CommandCase> {};

// A system package maps to `sysupgrade -v` and a full package to `mtd -r write … spi0.1`; in both,
// the `/tmp` path is one single-quoted argument.
TEST_P(PackageInstallerCommand, NamesTheCopyAsOneArgument) {
    EXPECT_EQ(PackageInstaller::installCommand(GetParam().kind, GetParam().name), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PackageInstallerCommand,
                         ::testing::Values(CommandCase{Kind::SystemPackage, "VI_Vuvi_Quilla_sys_v2.0.0.bin",
                                                       "sysupgrade -v '/tmp/VI_Vuvi_Quilla_sys_v2.0.0.bin'"},
                                           CommandCase{Kind::FullPackage, "VI_Vuvi_Quilla_all_v2.0.0",
                                                       "mtd -r write '/tmp/VI_Vuvi_Quilla_all_v2.0.0' spi0.1"}));

}  // namespace
