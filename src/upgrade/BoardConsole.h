// The board's system console, where the USB-storage service reports what it does.
#pragma once

#include <string>

class BoardConsole {
public:
    // Appends one message to /dev/console (opened, written and closed for each message).
    static void write(const std::string& message);
};
