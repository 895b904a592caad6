// The aging-test file on a USB stick ("time=N", the test length in seconds).
#pragma once

#include <string>
#include <string_view>

class AgingTestFile {
public:
    static constexpr int kDefaultSeconds = 1800;
    static constexpr int kMaxSeconds = 65535;

    // The length the content asks for: N of a leading "time=N" when it is 1 to 65535, otherwise
    // 0 (no usable length: the caller falls back to the default).
    static int parseSeconds(std::string_view content);
    // parseSeconds of the file's beginning; 0 when the file cannot be read.
    static int readSeconds(const std::string& hostPath);
};
