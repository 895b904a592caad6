// The USB-storage service end to end on a simulated board, with fake time and a fake shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "UdiskServiceFixture.h"

using namespace std::chrono_literals;

namespace upgrade_test {
namespace {

// Drives the USB-storage service through its fixture: each test lays out files on a simulated
// stick, binds it, waits on the recorded sinks (console, shell commands, LEDs, running flag,
// power-offs) and then checks their contents and order. Timed steps go through a fake timer whose
// recorded waits are compared, and holdWaitsLongerThan keeps long waits pending so that a stop or
// a second stick can arrive mid-run. Parameterised suites cover aging-time parsing, which package
// names lead to an install command, and console escaping of forged names. SetUp starts the service
// before every test, so each test begins after the start messages.
const std::string kNewSystem = "VI_Vuvi_Quilla_sys_v2.0.0_20250101.bin";
// The kSame names carry v1.0.0, the version the simulated board reports (see the start test), so
// the service is expected to skip them; the kNew names carry v2.0.0.
const std::string kSameSystem = "VI_Vuvi_Quilla_sys_v1.0.0_20240601.bin";
const std::string kNewFull = "VI_Vuvi_Quilla_all_v2.0.0_20250101.bin";
const std::string kSameFull = "VI_Vuvi_Quilla_all_v1.0.0_20240601.bin";

// Expected shell command for a system package: the name is single-quoted and points into /tmp,
// where the package copy lands (the install test reads it back there).
std::string sysupgrade(const std::string& name) { return "sysupgrade -v '/tmp/" + name + "'"; }
// Expected shell command for a full package: written with mtd -r to spi0.1 from its /tmp copy.
std::string mtdWrite(const std::string& name) { return "mtd -r write '/tmp/" + name + "' spi0.1"; }

// Index of the first console message containing text, or -1.
int find(const std::vector<std::string>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A test name from a case label: letters and digits, the rest as '_'.
std::string caseName(const std::string& label) {
    std::string name;
    for (char c : label) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class UdiskServiceTest : public UdiskServiceFixture {
protected:
    // An ASSERT here ends the test before its body when start fails.
    void SetUp() override {
        UdiskServiceFixture::SetUp();
        ASSERT_EQ(mService->start(), 0);
    }
    std::vector<std::string> commands() const { return mRec.get(mRec.commands); }
};

// Calling start a second time still returns 0 and only logs that the monitor had started.
TEST_F(UdiskServiceTest, StartAnnouncesTheFirmwareVersion) {
    EXPECT_EQ(mService->firmwareVersion(), "v1.0.0");
    const auto lines = consoleLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "***System Firmware Version: v1.0.0***\n");
    EXPECT_EQ(lines[1], "***Udisk Service Start, Version:v1.0.0***\n");
    EXPECT_EQ(mService->start(), 0);
    EXPECT_NE(find(consoleLines(), "[hotplug] begin_hotplug_monitor had start."), -1);
}

// The waits are the 3 s pause after the bind, then the 30 s from the file. LEDs go to 7 and then
// 8, the running flag goes 1 then 0, the aging flag is stored as 1 and no shell command runs.
TEST_F(UdiskServiceTest, AgingTestRunsForTheFileTimeThenStoresTheFlagAndPowersOff) {
    stick({{"Agingtest.txt", "time=30\n"}});
    ASSERT_EQ(agingFlag(), 0);
    ASSERT_TRUE(bindStick());
    ASSERT_TRUE(mRec.await(mRec.powerOffs, "off")) << testing::PrintToString(consoleLines());

    EXPECT_EQ(mTimer->waits(), (std::vector<std::chrono::milliseconds>{3s, 30s}));
    EXPECT_EQ(mRec.get(mRec.leds), (std::vector<std::string>{"7", "8"}));
    EXPECT_EQ(mRec.get(mRec.running), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(agingFlag(), 1);
    EXPECT_TRUE(mRec.get(mRec.commands).empty());
    const auto lines = consoleLines();
    // Each message must be present and strictly after the one before it, so the sequence goes
    // detection, file match, calibration check, mode entry, time, finish.
    const int order[] = {find(lines, "\n***Find USB storage devices***\n"),
                         find(lines, "match_file[AGING_TEST_NAME] find Agingtest.txt\n"),
                         find(lines, "[AGING_TEST] readWifiCorrectionFlag = 1\n"),
                         find(lines, "[AGING_TEST] Enter AGING_TEST mode!!!\n"),
                         find(lines, "***aging_time: 30***\n"),
                         find(lines, "\n***Aging test finish***\n")};
    for (size_t i = 0; i < std::size(order); ++i) {
        EXPECT_GE(order[i], 0) << i << testing::PrintToString(lines);
        if (i > 0) {
            EXPECT_LT(order[i - 1], order[i]) << i;
        }
    }
    // A valid time must not also trigger the fallback message.
    EXPECT_EQ(find(lines, "read_aging_time error"), -1);
}

// With calibration cleared, the flag reads 0 and the test is refused; the system package on the
// same stick is not installed either, so the refusal ends the handling of this stick.
TEST_F(UdiskServiceTest, AgingTestIsRefusedWithoutWifiCalibration) {
    clearCalibration();
    stick({{"Agingtest.txt", "time=30\n"}, {kNewSystem, "package"}});
    ASSERT_TRUE(bindStick());
    ASSERT_TRUE(mRec.await(mRec.console, "[AGING_TEST] Enter AGING_TEST mode fail, WifiCorrectionFlag error!!!\n"));
    drain();
    EXPECT_NE(find(consoleLines(), "[AGING_TEST] readWifiCorrectionFlag = 0\n"), -1);
    EXPECT_EQ(find(consoleLines(), "Enter AGING_TEST mode!!!"), -1);
    EXPECT_TRUE(mRec.get(mRec.running).empty());
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(agingFlag(), 0);
}

// wait is the expected aging wait; defaulted says the default-config message must appear exactly
// once.
struct DurationCase {
    const char* label;
    const char* content;  // nullptr: the file cannot be read
    std::chrono::milliseconds wait;
    bool defaulted;
};

class UdiskServiceDuration : public UdiskServiceTest, public ::testing::WithParamInterface<DurationCase> {};

TEST_P(UdiskServiceDuration, UnusableTimesGetTheDefault) {
    // An earlier stick with a valid time must not lend it to the next one.
    stick({{"Agingtest.txt", "time=12\n"}});
    ASSERT_TRUE(bindStick());
    ASSERT_TRUE(mRec.await(mRec.powerOffs, "off"));
    // Without content, a directory named Agingtest.txt matches by name but cannot be read as a
    // file.
    if (GetParam().content != nullptr) {
        stick({{"Agingtest.txt", GetParam().content}});
    } else {
        stick({});
        std::filesystem::create_directory(host("/mnt/sda1/Agingtest.txt"));
    }
    // The first stick recorded 3 s and 12 s, so this stick's settle pause is wait 2 and its aging
    // wait is wait 3; hence four waits and index 3.
    ASSERT_TRUE(bindStick());
    ASSERT_TRUE(mTimer->awaitWaits(4));
    // The console prints seconds: a 1800 s wait is 1800000 ms, and dividing by 1000 gives
    // "***aging_time: 1800".
    ASSERT_TRUE(mRec.await(mRec.console, "***aging_time: " + std::to_string(GetParam().wait.count() / 1000)));
    EXPECT_EQ(mTimer->waits().at(3), GetParam().wait);
    const auto lines = consoleLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "***read_aging_time error, use default config***\n"),
              GetParam().defaulted ? 1 : 0);
}

// Every unusable value falls back to 1800 s: zero, 65536, a negative number, text without time=,
// an empty file and an unreadable one. Labels already are valid names, so they are used as they
// stand.
INSTANTIATE_TEST_SUITE_P(Files, UdiskServiceDuration,
                         ::testing::Values(DurationCase{"valid", "time=5\n", 5s, false},
                                           DurationCase{"zero", "time=0\n", 1800s, true},
                                           DurationCase{"beyond_16_bits", "time=65536\n", 1800s, true},
                                           DurationCase{"negative", "time=-1\n", 1800s, true},
                                           DurationCase{"garbled", "hello\n", 1800s, true},
                                           DurationCase{"empty", "", 1800s, true},
                                           DurationCase{"unreadable", nullptr, 1800s, true}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

// The aging file sits between two packages; no command runs and nothing is copied to /tmp, so an
// aging file wins whatever its position.
TEST_F(UdiskServiceTest, AgingFileTakesPrecedenceOverPackages) {
    stick({{kNewSystem, "package"}, {"Agingtest.txt", "time=2\n"}, {kNewFull, "package"}});
    ASSERT_TRUE(bindStick());
    ASSERT_TRUE(mRec.await(mRec.powerOffs, "off"));
    drain();
    EXPECT_TRUE(commands().empty());
    EXPECT_FALSE(std::filesystem::exists(host("/tmp/" + kNewSystem)));
}

TEST_F(UdiskServiceTest, SystemPackageIsCopiedAndInstalled) {
    // 300000 bytes spans far more than one read, so comparing the whole /tmp copy shows the copy
    // is complete.
    const std::string content(300000, 'p');
    stick({{kNewSystem, content}});
    ASSERT_TRUE(bindStick());
    ASSERT_TRUE(mRec.await(mRec.commands, "sysupgrade"));
    EXPECT_EQ(mRec.get(mRec.commands), std::vector<std::string>{sysupgrade(kNewSystem)});
    EXPECT_EQ(readFile("/tmp/" + kNewSystem), content);
    // Two 3 s waits come before the command, and the LEDs show 4 twice.
    EXPECT_EQ(mTimer->waits(), (std::vector<std::chrono::milliseconds>{3s, 3s}));
    drain();
    EXPECT_EQ(mRec.get(mRec.leds), (std::vector<std::string>{"4", "4"}));
    const auto lines = consoleLines();
    EXPECT_LT(find(lines, "match_upgrade_file[SYSUPGRADE_NAME] find " + kNewSystem + "\n"),
              find(lines, "upgrade_package_version: v2.0.0\n"));
    EXPECT_LT(find(lines, "upgrade_package_version: v2.0.0\n"),
              find(lines, "[SYSUPGRADE] Satisfy upgrade conditions\n"));
}

// files maps names to contents; commands must match exactly in count and order; each consoleHas
// text must appear somewhere in the console.
struct StickCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> commands;
    std::vector<std::string> consoleHas;
};

class UdiskServicePackages : public UdiskServiceTest, public ::testing::WithParamInterface<StickCase> {};

TEST_P(UdiskServicePackages, InstallsOnlyPlainNamedPackagesOfAnotherVersion) {
    stick(GetParam().files);
    ASSERT_TRUE(bindStick());
    drain();
    EXPECT_EQ(commands(), GetParam().commands) << GetParam().label;
    for (const std::string& text : GetParam().consoleHas) {
        EXPECT_NE(find(consoleLines(), text), -1) << GetParam().label << ": " << text;
    }
}

// A system package of the running version is skipped, and a full package on the same stick is used
// instead. Names containing ;, $() or a space are logged as not plain and skipped. "$(reboot)"
// alone matches no package prefix, so it is only listed. An unsafe name does not stop a plain one
// from being installed.
INSTANTIATE_TEST_SUITE_P(
    Sticks, UdiskServicePackages,
    ::testing::Values(
        StickCase{"system package of the running version", {{kSameSystem, "x"}}, {},
                  {"upgrade_package_version: v1.0.0\n"}},
        StickCase{"full package of another version", {{kNewFull, "x"}}, {mtdWrite(kNewFull)},
                  {"match_upgrade_file[ALLUPGRADE_NAME] find " + kNewFull + "\n",
                   "[ALLUPGRADE] Satisfy upgrade conditions\n"}},
        StickCase{"full package of the running version", {{kSameFull, "x"}}, {}, {}},
        StickCase{"running system version falls through to a full package",
                  {{kSameSystem, "x"}, {kNewFull, "x"}}, {mtdWrite(kNewFull)}, {}},
        StickCase{"command in a system package name",
                  {{"VI_Vuvi_Quilla_sys_v9.9.9;reboot", "x"}}, {},
                  {"[hotplug] ignore VI_Vuvi_Quilla_sys_v9.9.9;reboot: not a plain file name\n"}},
        StickCase{"substitution in a full package name", {{"VI_Vuvi_Quilla_all_$(reboot)", "x"}}, {},
                  {"[hotplug] ignore VI_Vuvi_Quilla_all_$(reboot): not a plain file name\n"}},
        StickCase{"substitution as a whole name", {{"$(reboot)", "x"}}, {}, {"d_name: $(reboot)\n"}},
        StickCase{"an unsafe name does not hide a plain one",
                  {{"VI_Vuvi_Quilla_sys_v9.9.9 x", "x"}, {kNewSystem, "x"}}, {sysupgrade(kNewSystem)}, {}}),
    [](const auto& testCase) { return caseName(testCase.param.label); });

struct ForgedNameCase {
    const char* label;
    std::string name;
    std::string shown;  // the console message that shows the name
};

// Google Test prints the parameter of a failing case through PrintTo; printing the label keeps the
// raw control bytes of the name out of the test output.
void PrintTo(const ForgedNameCase& testCase, std::ostream* out) { *out << testCase.label; }

class UdiskServiceNames : public UdiskServiceTest, public ::testing::WithParamInterface<ForgedNameCase> {};

// A stick's file names reach the console escaped: a line feed, a carriage return or an escape
// sequence in a name can neither start a line of its own nor drive the terminal.
TEST_P(UdiskServiceNames, ArePrintedWithControlCharactersEscaped) {
    stick({{GetParam().name, "time=5\n"}});
    ASSERT_TRUE(bindStick());
    drain();
    // The messages are joined first, because one forged message could hold a line break and seem
    // to start a line of its own.
    std::string console;
    for (const std::string& message : consoleLines()) {
        console += message;
    }
    EXPECT_NE(console.find(GetParam().shown), std::string::npos) << console;
    // No carriage return or escape byte may reach the console at all, whatever it is escaped to.
    EXPECT_EQ(console.find_first_of("\r\x1b"), std::string::npos) << console;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        // rfind(prefix, 0) == 0 means the line starts with prefix; no line may start with a status
        // tag taken from a name.
        EXPECT_NE(line.rfind("[SYSUPGRADE]", 0), 0u) << "forged line: " << line;
        EXPECT_NE(line.rfind("[ALLUPGRADE]", 0), 0u) << "forged line: " << line;
    }
    EXPECT_TRUE(commands().empty());
}

// Each case gives the forged name and how it must look on the console: a line feed as \n, a
// carriage return as \r, other control bytes as \x followed by two hex digits.
INSTANTIATE_TEST_SUITE_P(
    Sticks, UdiskServiceNames,
    ::testing::Values(
        ForgedNameCase{"line feed", "x\n[SYSUPGRADE] Satisfy upgrade conditions",
                       "d_name: x\\n[SYSUPGRADE] Satisfy upgrade conditions\n"},
        ForgedNameCase{"escape and carriage return in a package name",
                       "VI_Vuvi_Quilla_all_\x1b[1A\r[ALLUPGRADE] Satisfy upgrade conditions",
                       "[hotplug] ignore VI_Vuvi_Quilla_all_\\x1b[1A\\r[ALLUPGRADE] Satisfy upgrade conditions: not a "
                       "plain file name\n"},
        ForgedNameCase{"aging-test name with a tail", "Agingtest.txt\n[SYSUPGRADE] Satisfy upgrade conditions",
                       "match_file[AGING_TEST_NAME] find Agingtest.txt\\n[SYSUPGRADE] Satisfy upgrade conditions\n"},
        ForgedNameCase{"longest name of control bytes", "A" + std::string(254, '\x01'),
                       "d_name: A" + [] {
                           std::string escaped;
                           for (int i = 0; i < 254; ++i) {
                               escaped += "\\x01";
                           }
                           return escaped;
                       }() + "\n"}),
    [](const auto& testCase) { return caseName(testCase.param.label); });

TEST_F(UdiskServiceTest, IncompleteCopyFlashesNothing) {
    // A directory cannot be copied as a file: the copy fails and nothing is installed.
    stick({});
    // A directory takes the place of a full package file on the stick.
    std::filesystem::create_directory(host("/mnt/sda1/" + kNewFull));
    ASSERT_TRUE(bindStick());
    ASSERT_TRUE(mRec.await(mRec.console, "incomplete, nothing installed"));
    drain();
    EXPECT_TRUE(commands().empty());
}

TEST_F(UdiskServiceTest, OnlyAStorageBindInOneMessageCounts) {
    stick({{kNewFull, "x"}});
    // The lengths are explicit because the messages hold NUL bytes, which would end a plain C
    // string: 12 + 22 = 34, 11 + 19 = 30, 12 + 11 = 23.
    ASSERT_TRUE(mUevents->push(std::string("ACTION=bind\0DEVTYPE=usb_interface\0", 34)));
    ASSERT_TRUE(mUevents->push(std::string("ACTION=add\0DRIVER=usb-storage\0", 30)));
    ASSERT_TRUE(mUevents->push(std::string("ACTION=bind\0DRIVER=usb\0", 23)));
    drain();
    const auto lines = consoleLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "\n***Find USB storage devices***\n"), 1);
    EXPECT_TRUE(commands().empty());
}

TEST_F(UdiskServiceTest, StopDuringTheAgingTestEndsItWithoutPowerOff) {
    // Waits longer than 3 s stay pending, so the 600 s aging wait is still running when stop is
    // called.
    mTimer->holdWaitsLongerThan(3s);
    stick({{"Agingtest.txt", "time=600\n"}});
    ASSERT_TRUE(bindStick());
    // Two waits means the 3 s pause has passed and the 600 s wait has begun.
    ASSERT_TRUE(mTimer->awaitWaits(2));
    ASSERT_TRUE(mRec.await(mRec.leds, "7"));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(mService->stop(), 0);
    // stop must return within 2 s, so it has to cut the held 600 s wait short rather than wait it
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(mTimer->waits().back(), 600s);
    EXPECT_TRUE(mRec.get(mRec.powerOffs).empty());
    EXPECT_EQ(mRec.get(mRec.running), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(find(consoleLines(), "Aging test finish"), -1);
    EXPECT_EQ(agingFlag(), 0);
    // After the first stop, a second one returns -1 and logs that the monitor had not started.
    EXPECT_EQ(mService->stop(), -1);
    EXPECT_NE(find(consoleLines(), "[hotplug] begin_hotplug_monitor had not start.\n"), -1);
}

TEST_F(UdiskServiceTest, StopDuringTheSettlePauseActsOnNothing) {
    // Every wait is held, including the 3 s pause after the bind, so stop arrives before any
    // action.
    mTimer->holdWaitsLongerThan(0s);
    stick({{kNewSystem, "x"}});
    ASSERT_TRUE(bindStick());
    ASSERT_TRUE(mTimer->awaitWaits(1));
    EXPECT_EQ(mService->stop(), 0);
    EXPECT_TRUE(mRec.get(mRec.commands).empty());
    EXPECT_TRUE(mRec.get(mRec.leds).empty());
}

TEST_F(UdiskServiceTest, ASecondAgingStickReplacesTheRunningTest) {
    // Waits over 100 s are held, so the 600 s test is still running when the second stick is
    // bound, while the 3 s and 20 s waits pass.
    mTimer->holdWaitsLongerThan(100s);
    stick({{"Agingtest.txt", "time=600\n"}});
    ASSERT_TRUE(bindStick());
    ASSERT_TRUE(mTimer->awaitWaits(2));
    stick({{"Agingtest.txt", "time=20\n"}});
    ASSERT_TRUE(bindStick());
    ASSERT_TRUE(mRec.await(mRec.powerOffs, "off"));
    EXPECT_EQ(mTimer->waits(), (std::vector<std::chrono::milliseconds>{3s, 600s, 3s, 20s}));
    EXPECT_EQ(mRec.get(mRec.leds), (std::vector<std::string>{"7", "7", "8"}));
    // Running goes 1, 0, 1, 0: the first test ends before the second begins, and only the second
    // powers off.
    EXPECT_EQ(mRec.get(mRec.running), (std::vector<std::string>{"1", "0", "1", "0"}));
    EXPECT_EQ(mRec.get(mRec.powerOffs).size(), 1u);
}

}  // namespace
}  // namespace upgrade_test
