// Which uevent messages announce a USB storage device being bound.
#include "upgrade/UeventMessage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Feeds raw uevent buffers to UeventMessage::isUsbStorageBind, and the cases expect true only when
// one buffer holds both an exact ACTION=bind field and an exact DRIVER=usb-storage field among its
// NUL-separated strings, in either order, within the received length. message() builds each buffer
// by appending a NUL after every field. Each case is copied into a vector of exactly the received
// bytes, so any read past the length shows under the sanitizers. Separate tests check that no
// state carries over from one call to the next and that null data gives false.
std::string message(std::initializer_list<std::string> fields) {
    std::string out;
    for (const std::string& field : fields) {
        out += field;
        out += '\0';
    }
    return out;
}

// A complete bind message; the driver field is the sixth of eight, so the truncated cases can end
// the buffer before it or inside it.
const std::string kStorageBind = message({"bind@/devices/platform/11200000.xhci/usb1/1-1/1-1:1.0", "ACTION=bind",
                                          "DEVPATH=/devices/platform/11200000.xhci/usb1/1-1/1-1:1.0",
                                          "SUBSYSTEM=usb", "DEVTYPE=usb_interface", "DRIVER=usb-storage",
                                          "INTERFACE=8/6/80", "SEQNUM=1002"});

struct UeventCase {
    const char* label;
    std::string data;
    size_t length;  // bytes received; may be less than data holds
    bool storageBind;
};

// Builds a case whose received length is the whole buffer.
UeventCase whole(const char* label, const std::string& data, bool storageBind) {
    return {label, data, data.size(), storageBind};
}

// The cases show that the last field needs no closing NUL, that fields must match whole (not as a
// prefix or inside a longer string), and that the NUL between fields is needed. find("DRIVER=") is
// the offset where that field starts, so that length ends just before it; 10 more bytes keep only
// "DRIVER=usb", which must not match.
std::vector<UeventCase> cases() {
    return {
        whole("interface bound to usb-storage", kStorageBind, true),
        whole("driver key first", message({"DRIVER=usb-storage", "ACTION=bind"}), true),
        whole("last string unterminated", "ACTION=bind" + std::string(1, '\0') + "DRIVER=usb-storage", true),
        whole("device bound to the usb driver", message({"ACTION=bind", "DRIVER=usb", "DEVTYPE=usb_device"}), false),
        whole("add with usb-storage", message({"ACTION=add", "DRIVER=usb-storage"}), false),
        whole("bind alone", message({"ACTION=bind", "DEVTYPE=usb_interface"}), false),
        whole("driver alone", message({"ACTION=add", "DRIVER=usb-storage"}), false),
        whole("unbind", message({"ACTION=unbind", "DRIVER=usb-storage"}), false),
        whole("key prefix only", message({"ACTION=binder", "DRIVER=usb-storage2"}), false),
        whole("keys inside a longer string", message({"XACTION=bind", "DRIVER=usb-storage"}), false),
        whole("keys without separator", "ACTION=bindDRIVER=usb-storage", false),
        whole("empty", "", false),
        whole("only separators", std::string(16, '\0'), false),
        // The driver key sits beyond what was received: stale buffer bytes must not count.
        {"driver key past the received length", kStorageBind, kStorageBind.find("DRIVER="), false},
        {"driver key cut short", kStorageBind, kStorageBind.find("DRIVER=") + 10, false},
        {"zero length", kStorageBind, 0, false},
    };
}

class UeventMessageTable : public ::testing::TestWithParam<UeventCase> {};

TEST_P(UeventMessageTable, CountsOnlyBothKeysInOneMessage) {
    const UeventCase& c = GetParam();
    // Keeps the iterator arithmetic on the next line within data.
    ASSERT_LE(c.length, c.data.size());
    // A copy of exactly the received bytes, so that reading past them is caught by the sanitizers.
    std::vector<char> received(c.data.begin(), c.data.begin() + static_cast<std::ptrdiff_t>(c.length));
    // received.data() on an empty vector may be null or not; the zero-length case has to give
    // false either way.
    EXPECT_EQ(UeventMessage::isUsbStorageBind(received.data(), received.size()), c.storageBind) << c.label;
}

// Same conversion as caseName in the service tests: letters and digits stay, the rest becomes '_'.
INSTANTIATE_TEST_SUITE_P(Messages, UeventMessageTable, ::testing::ValuesIn(cases()), [](const auto& testCase) {
    std::string name;
    for (const char* c = testCase.param.label; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
});

// A bind-only message checked after a full one is still false, so neither key is remembered from
// an earlier call.
TEST(UeventMessage, KeysDoNotCarryOverBetweenMessages) {
    const std::string bind = message({"ACTION=bind", "DEVTYPE=usb_interface"});
    const std::string driver = message({"ACTION=add", "DRIVER=usb-storage"});
    EXPECT_FALSE(UeventMessage::isUsbStorageBind(bind.data(), bind.size()));
    EXPECT_FALSE(UeventMessage::isUsbStorageBind(driver.data(), driver.size()));
    EXPECT_TRUE(UeventMessage::isUsbStorageBind(kStorageBind.data(), kStorageBind.size()));
    EXPECT_FALSE(UeventMessage::isUsbStorageBind(bind.data(), bind.size()));
}

TEST(UeventMessage, NullDataIsNothing) {
    // A null pointer with a nonzero length must give false rather than read.
    EXPECT_FALSE(UeventMessage::isUsbStorageBind(nullptr, 10));
}

}  // namespace
