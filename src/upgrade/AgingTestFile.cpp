// The aging-test file on a USB stick ("time=N", the test length in seconds).
#include "upgrade/AgingTestFile.h"

#include <array>
#include <cstdio>
#include <memory>

namespace {

constexpr std::string_view kKey = "time=";
// The key and a number fit in far less; the rest of the file does not matter.
constexpr size_t kReadLimit = 256;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

int AgingTestFile::parseSeconds(std::string_view content) {
    if (content.substr(0, kKey.size()) != kKey) {
        return 0;
    }
    size_t pos = kKey.size();
    while (pos < content.size() && isSpace(content[pos])) {
        ++pos;
    }
    if (pos < content.size() && content[pos] == '+') {
        ++pos;
    }
    long value = 0;
    size_t digits = 0;
    for (; pos < content.size() && content[pos] >= '0' && content[pos] <= '9'; ++pos, ++digits) {
        value = value * 10 + (content[pos] - '0');
        if (value > kMaxSeconds) {
            return 0;
        }
    }
    return digits > 0 ? static_cast<int>(value) : 0;
}

int AgingTestFile::readSeconds(const std::string& hostPath) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(hostPath.c_str(), "r"), fclose);
    if (!file) {
        return 0;
    }
    std::array<char, kReadLimit> buf;
    const size_t n = fread(buf.data(), 1, buf.size(), file.get());
    return parseSeconds(std::string_view(buf.data(), n));
}
