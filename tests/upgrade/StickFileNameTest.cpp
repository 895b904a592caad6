// Which stick file names the service acts on, and how package versions compare.
#include "upgrade/StickFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = StickFileName::Kind;

struct SafeCase {
    std::string name;
    bool safe;
};

class StickFileNameSafety : public ::testing::TestWithParam<SafeCase> {};

// Going by the cases, `isSafe` accepts letters, digits, `_`, `.` and `-` for lengths 1 to 128. It
// rejects an empty name, 129 characters, shell metacharacters, spaces, quotes, newlines, slashes
// and non-ASCII bytes such as the UTF-8 `é`.
TEST_P(StickFileNameSafety, AcceptsOnlyPlainNames) {
    EXPECT_EQ(StickFileName::isSafe(GetParam().name), GetParam().safe) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, StickFileNameSafety,
    ::testing::Values(SafeCase{"VI_Vuvi_Quilla_sys_v1.2.3_20240601.bin", true},
                      SafeCase{"VI_Vuvi_Quilla_all_v2.0.0-rc1", true}, SafeCase{"a", true},
                      SafeCase{std::string(128, 'x'), true}, SafeCase{std::string(129, 'x'), false},
                      SafeCase{"", false}, SafeCase{"VI_Vuvi_Quilla_sys_v9.9.9;reboot", false},
                      SafeCase{"$(reboot)", false}, SafeCase{"VI_Vuvi_Quilla_sys_`reboot`", false},
                      SafeCase{"VI_Vuvi_Quilla_sys_v1 v2", false}, SafeCase{"VI_Vuvi_Quilla_sys_v1'x", false},
                      SafeCase{"VI_Vuvi_Quilla_sys_v1|sh", false}, SafeCase{"VI_Vuvi_Quilla_sys_v1&&x", false},
                      SafeCase{"VI_Vuvi_Quilla_sys_v1>x", false}, SafeCase{"VI_Vuvi_Quilla_sys_v1\nreboot", false},
                      SafeCase{"VI_Vuvi_Quilla_sys_v1/../x", false},
                      SafeCase{"VI_Vuvi_Quilla_sys_v\xc3\xa9", false}));

struct PrintCase {
    std::string name;
    std::string shown;
};

class StickFileNamePrintable : public ::testing::TestWithParam<PrintCase> {};

// Printable ASCII passes unchanged except the backslash, which is doubled. `\n`, `\r` and `\t`
// become two-character escapes, and every other byte becomes `\x` plus two lowercase hex digits,
// e.g. ESC becomes `\x1b`. A newline in a name therefore cannot split a console line.
TEST_P(StickFileNamePrintable, EscapesEverythingButPrintableAscii) {
    EXPECT_EQ(StickFileName::printable(GetParam().name), GetParam().shown);
}

// The NUL case needs the length-5 constructor because a plain literal would end at the NUL.
// `"\x9b" "2J"` is split because `\x9b2` would otherwise be read as one hex escape.
INSTANTIATE_TEST_SUITE_P(
    Names, StickFileNamePrintable,
    ::testing::Values(PrintCase{"VI_Vuvi_Quilla_sys_v1.2.3_20240601.bin", "VI_Vuvi_Quilla_sys_v1.2.3_20240601.bin"},
                      PrintCase{"", ""}, PrintCase{"$(reboot); 'x' \"y\" ~", "$(reboot); 'x' \"y\" ~"},
                      PrintCase{"x\n[SYSUPGRADE] Satisfy upgrade conditions", "x\\n[SYSUPGRADE] Satisfy upgrade conditions"},
                      PrintCase{"a\rb\tc", "a\\rb\\tc"}, PrintCase{"\x1b[2J\x1b[1;32mok", "\\x1b[2J\\x1b[1;32mok"},
                      PrintCase{"back\\n slash", "back\\\\n slash"},
                      PrintCase{std::string("nul\0x", 5), "nul\\x00x"}, PrintCase{"\x01\x7f", "\\x01\\x7f"},
                      PrintCase{"caf\xc3\xa9 \x9b" "2J", "caf\\xc3\\xa9 \\x9b2J"}));

struct MatchCase {
    std::string name;
    bool aging;
    bool system;
    bool full;
};

class StickFileNameMatch : public ::testing::TestWithParam<MatchCase> {};

// Matching is a case-sensitive prefix test: `Agingtest.txt`, `VI_Vuvi_Quilla_sys_` or
// `VI_Vuvi_Quilla_all_`. The bare prefix matches, a prefix missing its final underscore does not,
// and a leading extra character fails.
TEST_P(StickFileNameMatch, MatchesByPrefix) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(StickFileName::matches(c.name, Kind::AgingTest), c.aging) << c.name;
    EXPECT_EQ(StickFileName::matches(c.name, Kind::SystemPackage), c.system) << c.name;
    EXPECT_EQ(StickFileName::matches(c.name, Kind::FullPackage), c.full) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Names, StickFileNameMatch,
                         ::testing::Values(MatchCase{"Agingtest.txt", true, false, false},
                                           MatchCase{"Agingtest.txt.bak", true, false, false},
                                           MatchCase{"agingtest.txt", false, false, false},
                                           MatchCase{"Agingtest.tx", false, false, false},
                                           MatchCase{"VI_Vuvi_Quilla_sys_v1.0.0", false, true, false},
                                           MatchCase{"VI_Vuvi_Quilla_sys_", false, true, false},
                                           MatchCase{"VI_Vuvi_Quilla_sys", false, false, false},
                                           MatchCase{"VI_Vuvi_Quilla_all_v1.0.0", false, false, true},
                                           MatchCase{"vi_vuvi_quilla_all_v1.0.0", false, false, false},
                                           MatchCase{"xVI_Vuvi_Quilla_all_v1.0.0", false, false, false}));

struct VersionCase {
    std::string name;
    std::string version;
};

class StickFileNameVersion : public ::testing::TestWithParam<VersionCase> {};

// Takes at most six characters after the prefix: `sys_v1.2.3_20240601.bin` gives `v1.2.3`, a
// shorter tail such as `v2` is returned whole, and the bare prefix gives an empty version.
TEST_P(StickFileNameVersion, TakesSixCharactersAfterThePrefix) {
    EXPECT_EQ(StickFileName::packageVersion(GetParam().name), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Names, StickFileNameVersion,
                         ::testing::Values(VersionCase{"VI_Vuvi_Quilla_sys_v1.2.3_20240601.bin", "v1.2.3"},
                                           VersionCase{"VI_Vuvi_Quilla_all_v2.0.0", "v2.0.0"},
                                           VersionCase{"VI_Vuvi_Quilla_sys_v2", "v2"},
                                           VersionCase{"VI_Vuvi_Quilla_sys_", ""}));

struct CompareCase {
    std::string package;
    std::string firmware;
    bool differs;
};

class StickFileNameCompare : public ::testing::TestWithParam<CompareCase> {};

// Compares only the first six characters of each side, so a firmware suffix like `_20240601` is
// ignored. The check is case-sensitive and unordered, so an older package such as `v0.9.9` also
// differs. A short `v1.0` or an empty firmware differs, but two empty strings are equal.
TEST_P(StickFileNameCompare, ComparesTheFirstSixCharacters) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(StickFileName::versionDiffers(c.package, c.firmware), c.differs) << c.package << " / " << c.firmware;
}

INSTANTIATE_TEST_SUITE_P(Versions, StickFileNameCompare,
                         ::testing::Values(CompareCase{"v1.0.0", "v1.0.0", false},
                                           CompareCase{"v1.0.0", "v1.0.0_20240601", false},
                                           CompareCase{"v1.0.1", "v1.0.0", true},
                                           CompareCase{"v2.0.0", "v1.0.0", true},
                                           CompareCase{"v0.9.9", "v1.0.0", true},
                                           CompareCase{"V1.0.0", "v1.0.0", true},
                                           CompareCase{"v1.0", "v1.0.0", true},
                                           CompareCase{"v1.0.0", "", true},
                                           CompareCase{"", "", false}));

}  // namespace
