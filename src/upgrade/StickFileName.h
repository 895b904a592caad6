// Names of the files on a USB stick: which ones the service acts on, and the package versions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class StickFileName {
public:
    enum class Kind { AgingTest, SystemPackage, FullPackage };

    static constexpr std::string_view kAgingTestName = "Agingtest.txt";
    static constexpr std::string_view kSystemPrefix = "VI_Vuvi_Quilla_sys_";
    static constexpr std::string_view kFullPrefix = "VI_Vuvi_Quilla_all_";
    static constexpr size_t kMaxLength = 128;
    static constexpr size_t kVersionLength = 6;

    // The name (or name prefix) that marks a file of the kind.
    static std::string_view prefix(Kind kind);
    // True when name starts with the kind's prefix (a stick's directory entry is matched this way).
    static bool matches(std::string_view name, Kind kind);
    // True for 1 to 128 letters, digits, '.', '_' and '-': such a name can be put into a path
    // or a command line without changing either.
    static bool isSafe(std::string_view name);
    // The name as it may be printed: a stick's name can hold any byte but '/' and NUL, and a
    // line feed or an escape sequence printed as it is could forge a log line or drive the
    // terminal. Printable ASCII stays, a backslash doubles, line feed, carriage return and tab
    // become \n, \r and \t, every other byte \xHH.
    static std::string printable(std::string_view name);
    // The package version: up to 6 characters after the 19-character package prefix.
    static std::string packageVersion(std::string_view name);
    // True when a package of this version is to be installed on a box running firmwareVersion;
    // both are compared on their first 6 characters.
    static bool versionDiffers(std::string_view packageVersion, std::string_view firmwareVersion);
};
