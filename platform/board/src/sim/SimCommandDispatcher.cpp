// Carries out one request of the simulator's control socket: camera, keys, battery, USB stick,
// SDK faults and the action log. Socket-free, so tests can drive it directly.
#include "SimCommandDispatcher.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "ActionLog.h"
#include "SimBoardLayout.h"
#include "SimKeyPresser.h"
#include "SimUsbStick.h"
#include "board_io/BoardRoot.h"
#include "board_io/SimFuelGauge.h"
#include "zv/sim/SimControl.hpp"

namespace board {

namespace {

const std::string kUsage = "error usage: ";

// The whole text must be a finite number within [low, high]: "50" passes, while "50%", "inf" or
// more than 16 characters fail. value may be changed even when it fails.
bool parseNumber(const std::string& text, double low, double high, double& value) {
    if (text.empty() || text.size() > 16) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value) && value >= low && value <= high;
}

std::string lower(std::string text) {
    // Each char is passed as unsigned char, so bytes above 127 do not give tolower a negative
    // argument.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "io", "IO", "ZV_EXCEPTION_TYPE_IO" or "6".
bool parseExceptionType(const std::string& text, ZVExceptionType& type) {
    // A name's position here is the value cast to ZVExceptionType, so the order sets the mapping:
    // "io" is at 6.
    static const char* const kNames[] = {"unknown", "camera_disconnected",     "platform",
                                         "invalid_value", "wrong_api_call_sequence", "not_implemented",
                                         "io",      "memory",                  "unsupported_operation",
                                         "device_busy"};
    constexpr int kCount = static_cast<int>(sizeof(kNames) / sizeof(kNames[0]));
    double number = 0;
    // Numbers must be whole: "6" gives 6, while "6.5" and "10" fall through to the name lookup and
    // fail there.
    if (parseNumber(text, 0, kCount - 1, number) && number == std::floor(number)) {
        type = static_cast<ZVExceptionType>(static_cast<int>(number));
        return true;
    }
    std::string name = lower(text);
    if (name.rfind("zv_exception_type_", 0) == 0) {
        // 18 is the length of "zv_exception_type_", so "ZV_EXCEPTION_TYPE_IO" becomes "io".
        name = name.substr(18);
    }
    for (int i = 0; i < kCount; ++i) {
        if (name == kNames[i]) {
            type = static_cast<ZVExceptionType>(i);
            return true;
        }
    }
    return false;
}

bool isOperationName(const std::string& text) {
    // Operation names are 1 to 64 letters, digits or underscores.
    return !text.empty() && text.size() <= 64 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

std::string SimCommandDispatcher::handle(const std::string& line, std::stop_token stop) {
    Words words;
    std::istringstream in(line);
    // Words are split on whitespace, so repeated or leading spaces give no empty words.
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (words.empty()) {
        return "error empty request";
    }
    const std::string& command = words[0];
    if (command == "camera") {
        return camera(words);
    }
    if (command == "key") {
        return key(words, stop);
    }
    if (command == "battery") {
        return battery(words);
    }
    if (command == "usb") {
        return usb(words, line);
    }
    if (command == "fault") {
        return fault(words);
    }
    if (command == "actions") {
        return actions(words);
    }
    // The echoed command is cut to 64 characters so a long request cannot make a long reply.
    return "error unknown command: " + command.substr(0, 64);
}

std::string SimCommandDispatcher::camera(const Words& words) {
    if (words.size() != 2) {
        return kUsage + "camera unplug|plug|boot|mute|unmute";
    }
    // A muted camera stays attached and answers every command but sends no frames.
    if (words[1] == "mute" || words[1] == "unmute") {
        // Mute and unmute change only frame delivery, so the USB device list is left as it is.
        zv::sim::setFramesStopped(words[1] == "mute");
        return "ok";
    }
    if (words[1] == "unplug") {
        zv::sim::unplug();
    } else if (words[1] == "plug") {
        zv::sim::plug();
    } else if (words[1] == "boot") {
        zv::sim::plugBootMode();
    } else {
        return kUsage + "camera unplug|plug|boot|mute|unmute";
    }
    // Plug and boot both list the camera; only unplug rewrites the list without it.
    SimBoardLayout(BoardRoot::root()).writeUsbDevices(words[1] != "unplug");
    return "ok";
}

std::string SimCommandDispatcher::key(const Words& words, std::stop_token stop) {
    const std::string usage = kUsage + "key first|reset click|double|hold";
    if (words.size() != 3 || (words[1] != "first" && words[1] != "reset")) {
        return usage;
    }
    SimKeyPresser::Gesture gesture = SimKeyPresser::Gesture::Click;
    if (words[2] == "double") {
        gesture = SimKeyPresser::Gesture::DoubleClick;
    } else if (words[2] == "hold") {
        gesture = SimKeyPresser::Gesture::Hold;
    } else if (words[2] != "click") {
        return usage;
    }
    // "first" drives GPIO 226 and "reset" drives GPIO 227.
    const int gpio = words[1] == "first" ? 226 : 227;
    // Blocks for the gesture's length, and ends early once stop is requested.
    if (!SimKeyPresser(gpio).perform(gesture, stop)) {
        return "error cannot drive the value file of GPIO " + std::to_string(gpio);
    }
    return "ok";
}

std::string SimCommandDispatcher::battery(const Words& words) {
    double percent = 0;
    double millivolts = 0;
    // Percent may be fractional; millivolts must be whole: "battery 42.5 3900" is accepted,
    // "battery 42 3900.5" is not.
    if (words.size() != 3 || !parseNumber(words[1], 0, 100, percent) || !parseNumber(words[2], 0, 5000, millivolts) ||
        millivolts != std::floor(millivolts)) {
        return kUsage + "battery PERCENT(0-100) MILLIVOLTS(0-5000)";
    }
    SimFuelGauge::instance().setCharge(percent, static_cast<int>(millivolts));
    return "ok";
}

std::string SimCommandDispatcher::usb(const Words& words, const std::string& line) {
    std::string error;
    if (words.size() == 2 && words[1] == "remove") {
        return SimUsbStick::remove(error) ? "ok" : "error " + error;
    }
    if (words.size() < 3 || words[1] != "insert") {
        return kUsage + "usb insert DIR | usb remove";
    }
    // The directory is the rest of the line, so it may hold spaces.
    const size_t at = line.find("insert") + 6;
    const size_t start = line.find_first_not_of(' ', at);
    const std::string dir = line.substr(start, line.find_last_not_of(' ') + 1 - start);
    if (dir.empty() || dir[0] != '/') {
        return "error usb insert needs an absolute directory";
    }
    const int files = SimUsbStick::insert(dir, error);
    // A negative count means the insert failed and error holds the reason.
    return files < 0 ? "error " + error : "ok " + std::to_string(files) + " files on /mnt/sda1/";
}

std::string SimCommandDispatcher::fault(const Words& words) {
    if (words.size() == 2 && words[1] == "clear") {
        zv::sim::clearFaults();
        return "ok";
    }
    ZVExceptionType type = ZV_EXCEPTION_TYPE_UNKNOWN;
    if (words.size() != 3 || !isOperationName(words[1]) || !parseExceptionType(words[2], type)) {
        return kUsage + "fault OPERATION TYPE | fault clear (TYPE: 0-9 or a name such as io, device_busy)";
    }
    zv::sim::injectFault(words[1], type);
    return "ok";
}

std::string SimCommandDispatcher::actions(const Words& words) {
    if (words.size() != 1) {
        return kUsage + "actions";
    }
    std::string text;
    for (const std::string& entry : ActionLog::entries()) {
        // Entries are joined with newlines, oldest first; the reply is "ok" alone when the log is
        // empty.
        text += (text.empty() ? "" : "\n") + entry;
    }
    return text.empty() ? "ok" : "ok " + text;
}

}  // namespace board
