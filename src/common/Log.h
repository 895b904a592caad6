// The server's log output: each message reaches stdout or stderr in one write, flushed at once.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string_view>

// Log texts are read by people and by tests byte for byte, so nothing here adds a prefix, a level or
// a newline the caller did not write. A message goes out in a single write() after whatever stdio
// still held for the same stream, with the stream's lock taken: lines from several threads never
// interleave, their order across stdout and stderr is the order of the calls, and nothing waits in a
// buffer when the power goes. All members are safe to call from any thread.
class Log {
public:
    // printf to stdout; returns the number of bytes written (what printf would return).
    static int outf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // printf to stderr.
    static int errf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The text as it is, to stdout or stderr.
    static void out(std::string_view text);
    static void err(std::string_view text);
    // The text and a newline to stdout (what puts writes).
    static void line(std::string_view text);
    // "what: <description of errno>\n" to stderr (what perror writes).
    static void sysError(const char* what);

    // The one place that writes: flushes what stdio holds for the stream, then writes text whole.
    static void write(FILE* stream, std::string_view text);

private:
    static int vwrite(FILE* stream, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
};
