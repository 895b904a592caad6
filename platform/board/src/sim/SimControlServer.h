// Serves the simulator's control socket on a thread of its own, one request at a time.
#pragma once

#include <string>
#include <thread>

#include "board_io/UniqueFd.h"

namespace board {

class SimControlServer {
public:
    SimControlServer() = default;
    ~SimControlServer();
    SimControlServer(const SimControlServer&) = delete;
    SimControlServer& operator=(const SimControlServer&) = delete;

    // Listens on SimControlProtocol::socketPath() (replacing a stale socket file) and starts
    // the serving thread; false when the socket cannot be set up.
    bool start();
    // Stops and joins the thread (an ongoing key gesture is cut short) and removes the socket.
    void stop();

private:
    void serve(std::stop_token stop);
    void answer(int client, std::stop_token stop);

    std::string mPath;
    UniqueFd mListen;
    std::jthread mThread;  // owned; joined by stop()
};

}  // namespace board
