// The simulated board's uevent bus: messages injected here reach every open SimUeventSource.
#pragma once

#include <initializer_list>
#include <string>

namespace board {

class SimUeventChannel {
public:
    // Sends one message (NUL-separated key=value strings) to every open simulated source, as the
    // kernel multicasts a uevent. Returns how many sources received it.
    static int inject(const std::string& message);
    // Joins the fields with NUL terminators into one message.
    static std::string message(std::initializer_list<std::string> fields);

    // Used by SimUeventSource: the write end of an open source's socket pair.
    static void subscribe(int writeFd);
    static void unsubscribe(int writeFd);
};

}  // namespace board
