// The board's system console, where the USB-storage service reports what it does.
#include "upgrade/BoardConsole.h"

#include <cstdio>
#include <memory>

#include "board_io/BoardRoot.h"

void BoardConsole::write(const std::string& message) {
    // Appending changes nothing on the console device and keeps earlier lines on the
    // simulated board, where the console is a plain file.
    std::unique_ptr<FILE, int (*)(FILE*)> console(fopen(board::BoardRoot::path("/dev/console").c_str(), "a"),
                                                  fclose);
    if (console) {
        fwrite(message.data(), 1, message.size(), console.get());
    }
}
