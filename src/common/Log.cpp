// The server's log output: each message reaches stdout or stderr in one write, flushed at once.
#include "common/Log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// Most log lines are short; longer ones are formatted a second time into a buffer of their size.
constexpr size_t kShortMessage = 512;

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // Nowhere left to report a failing log stream.
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

int Log::outf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vwrite(stdout, format, args);
    va_end(args);
    return n;
}

int Log::errf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vwrite(stderr, format, args);
    va_end(args);
    return n;
}

void Log::out(std::string_view text) { write(stdout, text); }

void Log::err(std::string_view text) { write(stderr, text); }

void Log::line(std::string_view text) {
    std::string whole;
    whole.reserve(text.size() + 1);
    whole.append(text).push_back('\n');
    write(stdout, whole);
}

void Log::sysError(const char* what) {
    const int error = errno;
    char buffer[256];
    const char* description = strerror_r(error, buffer, sizeof(buffer));
    std::string whole;
    if (what != nullptr && *what != '\0') {
        whole.append(what).append(": ");
    }
    whole.append(description).push_back('\n');
    write(stderr, whole);
    errno = error;
}

void Log::write(FILE* stream, std::string_view text) {
    // The stream's own lock, the one every stdio call on it takes while it writes: text that other
    // code left in the stdio buffer goes out first, and no other message lands inside this one.
    flockfile(stream);
    fflush_unlocked(stream);
    writeAll(fileno_unlocked(stream), text.data(), text.size());
    funlockfile(stream);
}

int Log::vwrite(FILE* stream, const char* format, va_list args) {
    char small[kShortMessage];
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof(small), format, args);
    if (n < 0) {
        va_end(again);
        return n;
    }
    if (static_cast<size_t>(n) < sizeof(small)) {
        write(stream, std::string_view(small, static_cast<size_t>(n)));
    } else {
        std::string large(static_cast<size_t>(n), '\0');
        std::vsnprintf(large.data(), large.size() + 1, format, again);
        write(stream, large);
    }
    va_end(again);
    return n;
}
