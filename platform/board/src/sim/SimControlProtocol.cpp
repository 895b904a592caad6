// The simulator's control socket: where it lives and how one reply line carries any text.
#include "board_io/SimControlProtocol.h"

#include "board_io/BoardRoot.h"

namespace board {

std::string SimControlProtocol::socketPath() {
    return BoardRoot::root() + "/zvsim.sock";
}

// Escapes the backslash first so escaped output reads back unchanged; newlines and returns become
// two-character escapes so any text fits on one line.
std::string SimControlProtocol::escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::string SimControlProtocol::unescape(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        // A backslash at the very end is kept as it is, and any escape other than n or r yields
        // the escaped character itself: "\x" gives "x".
        if (line[i] == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            out += next == 'n' ? '\n' : (next == 'r' ? '\r' : next);
        } else {
            out += line[i];
        }
    }
    return out;
}

}  // namespace board
