// Client side of the simulator's control socket (zvsim and tests).
#pragma once

#include <string>

namespace board {

class SimControlClient {
public:
    enum class Result { Ok, Refused, NoBoard };

    // Sends one request to the board under BoardRoot::root(). Ok/Refused: text holds the reply
    // text (unescaped). NoBoard: nothing listens on the socket; text says why.
    static Result request(const std::string& line, std::string& text);
};

}  // namespace board
