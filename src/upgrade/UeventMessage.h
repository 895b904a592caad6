// Reads one kernel uevent message: does it announce a USB storage device being bound?
#pragma once

#include <cstddef>
#include <string_view>

class UeventMessage {
public:
    // True when the message (NUL-separated key=value strings, `length` bytes as received, the
    // last string possibly unterminated) holds both "ACTION=bind" and "DRIVER=usb-storage".
    // Nothing is remembered between messages: the two keys must arrive together.
    static bool isUsbStorageBind(const char* data, size_t length);

private:
    // Calls visit for each string of the message; stops early when visit returns false.
    template <typename Visit>
    static void forEachField(const char* data, size_t length, Visit visit);
};
