// The simulated board's uevent bus: messages injected here reach every open SimUeventSource.
#include "board_io/SimUeventChannel.h"

#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace board {

namespace {

std::mutex gMutex;             // guards gSubscribers; sends are non-blocking
std::vector<int> gSubscribers;  // write ends, owned by their sources

}  // namespace

int SimUeventChannel::inject(const std::string& message) {
    std::lock_guard<std::mutex> lock(gMutex);
    int delivered = 0;
    for (int fd : gSubscribers) {
        if (::send(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
            static_cast<ssize_t>(message.size())) {
            ++delivered;
        }
    }
    return delivered;
}

std::string SimUeventChannel::message(std::initializer_list<std::string> fields) {
    std::string out;
    for (const std::string& field : fields) {
        out += field;
        out += '\0';
    }
    return out;
}

void SimUeventChannel::subscribe(int writeFd) {
    std::lock_guard<std::mutex> lock(gMutex);
    gSubscribers.push_back(writeFd);
}

void SimUeventChannel::unsubscribe(int writeFd) {
    std::lock_guard<std::mutex> lock(gMutex);
    gSubscribers.erase(std::remove(gSubscribers.begin(), gSubscribers.end(), writeFd), gSubscribers.end());
}

}  // namespace board
