// Reads one kernel uevent message: does it announce a USB storage device being bound?
#include "upgrade/UeventMessage.h"

#include <cstring>

namespace {
// Each field is compared whole, so a field such as "ACTION=unbind", or one with extra text after
// "bind", does not count as the bind action.
constexpr std::string_view kBind = "ACTION=bind";
constexpr std::string_view kUsbStorage = "DRIVER=usb-storage";
}  // namespace

template <typename Visit>
void UeventMessage::forEachField(const char* data, size_t length, Visit visit) {
    size_t pos = 0;
    while (pos < length) {
        // The search is bounded by length - pos, so an unterminated last string ends at length
        // instead of running past the buffer.
        const void* nul = memchr(data + pos, '\0', length - pos);
        const size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - data) : length;
        if (!visit(std::string_view(data + pos, end - pos))) {
            return;
        }
        // Skipping the NUL can put pos at length + 1 after an unterminated last string, which also
        // ends the loop.
        pos = end + 1;
    }
}

bool UeventMessage::isUsbStorageBind(const char* data, size_t length) {
    if (data == nullptr) {
        return false;
    }
    bool bind = false;
    bool usbStorage = false;
    forEachField(data, length, [&](std::string_view field) {
        bind = bind || field == kBind;
        usbStorage = usbStorage || field == kUsbStorage;
        // Returning false once both fields have been seen stops the scan early.
        return !(bind && usbStorage);
    });
    return bind && usbStorage;
}
