// The simulator's control socket: where it lives and how one reply line carries any text.
//
// A client connects to the UNIX stream socket, sends one request line (words separated by
// spaces, at most kMaxLine bytes, ended by "\n") and reads one reply line: "ok", "ok TEXT" or
// "error TEXT". TEXT is escaped so that it stays on one line ("\\" for a backslash, "\n" for a
// line feed).
#pragma once

#include <cstddef>
#include <string>

namespace board {

class SimControlProtocol {
public:
    static constexpr size_t kMaxLine = 4096;

    // The control socket of the board under BoardRoot::root().
    static std::string socketPath();
    static std::string escape(const std::string& text);
    static std::string unescape(const std::string& line);
};

}  // namespace board
