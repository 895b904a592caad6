// Command-line words of one zvctl command: positional arguments, flags and valued options.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zvctl {

class CliArgs {
public:
    // valued: options that take a value (such as "-t"); flags: options without one.
    // False (with error() set) on an unknown option or a missing value.
    bool parse(int argc, char** argv, int first, const std::set<std::string>& valued,
               const std::set<std::string>& flags);

    const std::vector<std::string>& positional() const { return mPositional; }
    bool has(const std::string& flag) const { return mFlags.count(flag) != 0; }
    bool json() const { return has("--json"); }
    bool help() const { return has("--help") || has("-h"); }
    // The option's value, or fallback when it was not given.
    std::string value(const std::string& option, const std::string& fallback) const;
    // The option as a number within [low, high]; false when given but not such a number.
    bool number(const std::string& option, long low, long high, long& out) const;
    const std::string& error() const { return mError; }

private:
    std::vector<std::string> mPositional;
    std::set<std::string> mFlags;
    std::map<std::string, std::string> mValues;
    std::string mError;
};

}  // namespace zvctl
