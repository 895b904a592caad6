// The simulator's control socket drives the simulated board and rejects bad requests.
#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "common/TempBoardRoot.h"
#include "board_io/BoardPlatform.h"
#include "board_io/BoardRoot.h"
#include "board_io/ShellRunner.h"
#include "board_io/SimControlClient.h"
#include "board_io/SimFuelGauge.h"
#include "board_io/SimUeventSource.h"
#include "zv/sim/SimControl.hpp"

using board::SimControlClient;

namespace {

class SimControlTest : public TempBoardRoot {
protected:
    void SetUp() override {
        TempBoardRoot::SetUp();
        // The platform is started before each test so that the control socket answers, and it is
        // stopped again in TearDown.
        board::BoardPlatform::start();
    }
    void TearDown() override {
        board::BoardPlatform::stop();
        TempBoardRoot::TearDown();
    }

    // Passes the line to the client and, when text is given, hands back the reply.
    SimControlClient::Result request(const std::string& line, std::string* text = nullptr) {
        std::string reply;
        const SimControlClient::Result result = SimControlClient::request(line, reply);
        if (text != nullptr) {
            *text = reply;
        }
        return result;
    }

    struct Press {
        long downMs;  // first sample that saw the key pressed, from the request
        long upMs;    // first sample that saw it released again
    };
    // Samples the first key's value file every 2 ms while the gesture runs.
    std::vector<Press> sampleGesture(const std::string& line) {
        std::vector<Press> presses;
        // The request returns only once the gesture is over, so it runs on another thread while
        // this one samples the key.
        auto done = std::async(std::launch::async, [&] { return request(line); });
        const auto start = std::chrono::steady_clock::now();
        bool down = false;
        // A change from released to pressed opens a new Press; the next change back sets its upMs,
        // which stays -1 if the key is still down at the end.
        auto sample = [&] {
            const long now = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
            // "0" means pressed: the key is active low, and "1\n" is a released key.
            const bool pressed = read("/sys/class/gpio/gpio226/value").substr(0, 1) == "0";
            if (pressed && !down) {
                presses.push_back({now, -1});
            } else if (!pressed && down) {
                presses.back().upMs = now;
            }
            down = pressed;
        };
        while (done.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
            sample();
        }
        // One last sample after the reply catches a release that happened just before it.
        sample();
        EXPECT_EQ(done.get(), SimControlClient::Result::Ok);
        return presses;
    }
    // Gives the press length in ms; the result is negative when no release was seen.
    static long length(const Press& p) { return p.upMs - p.downMs; }
};

TEST_F(SimControlTest, BadRequestsAreRefused) {
    // A regular file rather than a directory, so "usb insert" with this path has to be refused.
    const std::string file = mRoot + "/etc/firmware_version";
    // Covers unknown commands, missing or extra arguments, a percentage over 100, non-numeric or
    // fractional values, and relative, missing or non-directory paths.
    const std::vector<std::string> bad = {
        "bogus", "camera", "camera explode", "key middle click", "key first tap", "key first",
        "battery 101 3800", "battery 50", "battery x 3800", "battery 50 3800.5", "battery nan 3800",
        "usb insert relative/dir", "usb insert /nonexistent/dir", "usb insert " + file, "usb", "usb eject",
        "fault start", "fault bad-name! io", "fault start nosuchtype", "fault start 10", "actions now",
    };
    for (const std::string& line : bad) {
        std::string text;
        EXPECT_EQ(request(line, &text), SimControlClient::Result::Refused) << line;
        // Every refusal comes with an explanatory text.
        EXPECT_FALSE(text.empty()) << line;
    }
}

TEST_F(SimControlTest, MissingBoardIsReported) {
    board::BoardPlatform::stop();
    std::string text;
    // Once the platform has stopped the client reports NoBoard, and its text names the root it
    // looked in.
    EXPECT_EQ(request("battery 50 3800", &text), SimControlClient::Result::NoBoard);
    EXPECT_NE(text.find(mRoot), std::string::npos);
}

TEST_F(SimControlTest, BatterySetsTheFuelGauge) {
    // 42.5 becomes 42 and 128/256 in registers 0x04 and 0x05; 3700 becomes raw 11840 (46*256+64),
    // which (11840*5)/16 turns back into 3700.
    ASSERT_EQ(request("battery 42.5 3700"), SimControlClient::Result::Ok);
    const board::SimFuelGauge& chip = board::SimFuelGauge::instance();
    EXPECT_EQ(chip.peek(0x04), 42);
    EXPECT_EQ(chip.peek(0x05), 128);
    EXPECT_EQ((chip.peek(0x02) * 256 + chip.peek(0x03)) * 5 / 16, 3700);
}

TEST_F(SimControlTest, CameraAndFaultsReachTheSimulatedCamera) {
    ASSERT_EQ(request("camera unplug"), SimControlClient::Result::Ok);
    // Unplugging detaches the camera and removes its entry from the USB device list; plugging it
    // in brings both back.
    EXPECT_FALSE(zv::sim::attached());
    EXPECT_EQ(read("/sys/kernel/debug/usb/devices").find("Mervane"), std::string::npos);
    ASSERT_EQ(request("camera plug"), SimControlClient::Result::Ok);
    EXPECT_TRUE(zv::sim::attached());
    EXPECT_NE(read("/sys/kernel/debug/usb/devices").find("Mervane"), std::string::npos);
    // Fault requests take a method name with a fault kind, an exception type name after "start",
    // or "clear".
    EXPECT_EQ(request("fault getIntProperty io"), SimControlClient::Result::Ok);
    EXPECT_EQ(request("fault start ZV_EXCEPTION_TYPE_DEVICE_BUSY"), SimControlClient::Result::Ok);
    EXPECT_EQ(request("fault clear"), SimControlClient::Result::Ok);
}

TEST_F(SimControlTest, ActionsListTheBoardActionLog) {
    std::string text;
    ASSERT_EQ(request("actions", &text), SimControlClient::Result::Ok);
    // An empty log gives empty text; entries are joined by newlines with no trailing newline.
    EXPECT_EQ(text, "");
    board::ShellRunner::run("reboot");
    board::ShellRunner::run("sysupgrade -v /tmp/upgrade.bin");
    ASSERT_EQ(request("actions", &text), SimControlClient::Result::Ok);
    EXPECT_EQ(text, "reboot\nsysupgrade -v /tmp/upgrade.bin");
}

TEST_F(SimControlTest, UsbStickBringsFilesAndUevents) {
    const std::string stick = mRoot + "-stick dir";
    // write appends its path to the root, so "-stick dir/..." lands in the sibling stick
    // directory, whose name contains a space.
    write("-stick dir/Agingtest.txt", "time=10\n");
    write("-stick dir/VI_Vuvi_Quilla_sys_v1.2.3", "package");
    // A file already in the mount point must be gone after insertion.
    write("/mnt/sda1/stale", "old");
    board::SimUeventSource source;
    // The source is opened before the insert so the insert's uevents are queued for it.
    ASSERT_TRUE(source.open());
    std::string text;
    ASSERT_EQ(request("usb insert " + stick, &text), SimControlClient::Result::Ok) << text;
    // The stick is deleted at once, so the checks below show that the mount does not depend on the
    // stick directory once insert has returned.
    std::filesystem::remove_all(stick);
    EXPECT_EQ(read("/mnt/sda1/Agingtest.txt"), "time=10\n");
    EXPECT_EQ(read("/mnt/sda1/VI_Vuvi_Quilla_sys_v1.2.3"), "package");
    EXPECT_FALSE(exists("/mnt/sda1/stale"));

    auto drain = [&] {
        std::vector<std::string> messages;
        std::array<char, 4096> buf{};
        // receive returns 0 once the queue is empty, which ends the loop.
        for (ssize_t n; (n = source.receive(buf.data(), buf.size())) > 0;) {
            messages.emplace_back(buf.data(), static_cast<size_t>(n));
        }
        return messages;
    };
    auto contains = [](const std::string& msg, const std::string& field) {
        // A field must have a NUL on both sides, so it cannot match inside a longer field; a field
        // at the very start or end of a message would not match.
        return msg.find(std::string("\0", 1) + field + std::string("\0", 1)) != std::string::npos;
    };
    bool storageBound = false;
    for (const std::string& msg : drain()) {
        // A single message has to carry both fields.
        storageBound = storageBound || (contains(msg, "ACTION=bind") && contains(msg, "DRIVER=usb-storage"));
    }
    EXPECT_TRUE(storageBound);

    ASSERT_EQ(request("usb remove"), SimControlClient::Result::Ok);
    // Removing the stick leaves the mount point empty.
    EXPECT_TRUE(std::filesystem::is_empty(file("/mnt/sda1")));
    const std::vector<std::string> removal = drain();
    EXPECT_FALSE(removal.empty());
    for (const std::string& msg : removal) {
        // Removal sends events, and none of them binds the storage driver.
        EXPECT_FALSE(contains(msg, "DRIVER=usb-storage"));
    }
}

// The key monitor samples every 10 ms: a click is a press of 6 to 49 samples, a double click two
// of them with releases less than 500 ms apart, a long press more than 100 samples.
TEST_F(SimControlTest, KeyGesturesHaveTheTimingsOfTheKeyMonitor) {
    // 60 to 490 ms matches the monitor's 6 to 49 samples of 10 ms each.
    std::vector<Press> presses = sampleGesture("key first click");
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_GT(length(presses[0]), 60);
    EXPECT_LT(length(presses[0]), 490);

    presses = sampleGesture("key first double");
    ASSERT_EQ(presses.size(), 2u);
    for (const Press& p : presses) {
        EXPECT_GT(length(p), 60);
        EXPECT_LT(length(p), 490);
    }
    // The two releases must be less than 500 ms apart for the monitor to count a double click.
    EXPECT_LT(presses[1].upMs - presses[0].upMs, 500);

    presses = sampleGesture("key first hold");
    ASSERT_EQ(presses.size(), 1u);
    // Well past the 1000 ms that 100 samples take.
    EXPECT_GT(length(presses[0]), 1100);
    // Only the first key's pin is driven; gpio227 still reads as released.
    EXPECT_EQ(read("/sys/class/gpio/gpio227/value"), "1\n");  // the other key was left alone
}

}  // namespace
