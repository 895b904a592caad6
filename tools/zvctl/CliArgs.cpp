// Splits a command's words into positional arguments, flags and valued options.
#include "CliArgs.h"

#include <cstdlib>

namespace zvctl {

bool CliArgs::parse(int argc, char** argv, int first, const std::set<std::string>& valued,
                    const std::set<std::string>& flags) {
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        // "--help", "-h" and "--json" count as flags for every command, whatever `flags` holds.
        // This test comes before the valued one, so a word in both sets is taken as a flag and its
        // value, if any, becomes a positional argument.
        if (word == "--help" || word == "-h" || word == "--json" || flags.count(word) != 0) {
            mFlags.insert(word);
        } else if (valued.count(word) != 0) {
            if (i + 1 >= argc) {
                mError = "option " + word + " needs a value";
                return false;
            }
            // The next word is taken as the value even when it starts with '-', and it is skipped
            // by the loop. A repeated option keeps only its last value.
            mValues[word] = argv[++i];
        } else if (word.size() > 1 && word[0] == '-') {
            mError = "unknown option " + word;
            return false;
        } else {
            mPositional.push_back(word);
        }
    }
    return true;
}

std::string CliArgs::value(const std::string& option, const std::string& fallback) const {
    const auto it = mValues.find(option);
    return it == mValues.end() ? fallback : it->second;
}

bool CliArgs::number(const std::string& option, long low, long high, long& out) const {
    const auto it = mValues.find(option);
    if (it == mValues.end()) {
        // An option that was not given leaves `out` untouched, so a default the caller put there
        // beforehand stays.
        return true;
    }
    char* end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 10);
    // strtol returns 0 with `end` at the terminator for an empty string, hence the explicit empty
    // check. Trailing text such as "10ms" leaves `end` short of the terminator and fails. Leading
    // spaces are skipped by strtol and pass.
    if (it->second.empty() || *end != '\0' || v < low || v > high) {
        return false;
    }
    out = v;
    return true;
}

}  // namespace zvctl
