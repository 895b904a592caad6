// zvsim: drives the running simulated board (camera, keys, battery, USB stick, SDK faults)
// through its control socket, and writes the camera recovery images.
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "board_io/SimControlClient.h"
#include "board_io/SimControlProtocol.h"
#include "zv/sim/SimControl.hpp"

namespace {

// Printed to stdout with exit status 0 when help is asked for, or to stderr with exit status 2
// when no command is given at all.
const char* kHelp =
    "usage: zvsim COMMAND\n"
    "  camera unplug|plug|boot        unplug the camera, plug it in, plug it in boot mode\n"
    "  camera mute|unmute             stop or resume every sensor's frames (the camera stays\n"
    "                                 attached and answers commands)\n"
    "  key first|reset click|double|hold\n"
    "                                 press the first key (GPIO 226) or the reset key (GPIO 227)\n"
    "  battery PERCENT MILLIVOLTS     set the fuel gauge's charge (0-100) and cell voltage\n"
    "  usb insert DIR                 plug in a USB stick holding DIR's files (at /mnt/sda1/)\n"
    "  usb remove                     pull the USB stick out\n"
    "  fault OPERATION TYPE           make a camera SDK operation throw (TYPE: 0-9 or a name\n"
    "                                 such as io, device_busy, camera_disconnected)\n"
    "  fault clear                    remove every injected fault\n"
    "  actions                        print the board action log (reboot, sysupgrade, mtd ...)\n"
    "  firmware DIR                   write the camera recovery images into DIR (no board needed)\n"
    "  help                           this text\n"
    "The board is found through ZV_BOARD_ROOT, else $XDG_RUNTIME_DIR/zv-board, else /tmp/zv-board-$UID.\n";

// Always returns 1, so callers can return its result directly as the exit status once the message
// is on stderr.
int fail(const std::string& message) {
    fprintf(stderr, "zvsim: %s\n", message.c_str());
    return 1;
}

int writeFirmware(const std::vector<std::string>& args) {
    // Exactly the command word and one directory are accepted, so "zvsim firmware out extra" is
    // rejected. Writing the images needs no board, so main handles this before any socket request.
    if (args.size() != 2) {
        return fail("usage: zvsim firmware DIR");
    }
    if (!zv::sim::writeRecoveryImages(args[1])) {
        return fail("cannot write the recovery images into " + args[1]);
    }
    return 0;
}

// The request line; the USB stick's directory travels as an absolute path.
bool buildRequest(std::vector<std::string> args, std::string& line, std::string& error) {
    // args is taken by value, so only the local copy gets the resolved path. realpath resolves the
    // argument against the current working directory, and the request is refused when the path
    // cannot be resolved or when extra arguments follow it.
    if (args.size() >= 3 && args[0] == "usb" && args[1] == "insert") {
        char resolved[PATH_MAX];
        if (args.size() != 3 || realpath(args[2].c_str(), resolved) == nullptr) {
            error = "usb insert needs one existing directory";
            return false;
        }
        args[2] = resolved;
    }
    for (const std::string& arg : args) {
        // The request travels as one line, so an embedded carriage return or newline would split
        // it into separate requests.
        if (arg.find_first_of("\n\r") != std::string::npos) {
            error = "arguments cannot span lines";
            return false;
        }
        // Arguments are joined with single spaces, so {"battery", "50", "3700"} becomes "battery
        // 50 3700".
        line += (line.empty() ? "" : " ") + arg;
    }
    // The limit is checked after joining, so it covers the whole line, including any resolved
    // absolute path.
    if (line.size() > board::SimControlProtocol::kMaxLine) {
        error = "request too long";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Only these commands are sent to the socket. firmware is handled locally, and any other word
    // exits with status 2 without contacting the board.
    static const std::set<std::string> kBoardCommands = {"camera", "key", "battery", "usb", "fault", "actions"};
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        fputs(kHelp, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "firmware") {
        return writeFirmware(args);
    }
    if (kBoardCommands.count(args[0]) == 0) {
        fprintf(stderr, "zvsim: unknown command \"%s\" (zvsim help lists the commands)\n", args[0].c_str());
        return 2;
    }
    std::string line;
    std::string text;
    // text first receives the request-building error and is then reused for the board's reply or
    // error.
    if (!buildRequest(args, line, text)) {
        return fail(text);
    }
    // Ok prints the reply text, such as the action log, only when it is non-empty. Refused and
    // NoBoard both print text to stderr and exit 1.
    switch (board::SimControlClient::request(line, text)) {
        case board::SimControlClient::Result::Ok:
            if (!text.empty()) {
                printf("%s\n", text.c_str());
            }
            return 0;
        case board::SimControlClient::Result::Refused:
            return fail(text);
        case board::SimControlClient::Result::NoBoard:
            return fail(text);
    }
    // Reached only if request returns a value outside the three handled results.
    return 1;
}
