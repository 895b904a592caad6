// The simulator's control socket drives the simulated board and rejects bad requests.
#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "TempBoardRoot.h"
#include "board/BoardPlatform.h"
#include "board/BoardRoot.h"
#include "board/ShellRunner.h"
#include "board/SimControlClient.h"
#include "board/SimFuelGauge.h"
#include "board/SimUeventSource.h"
#include "zv/sim/SimControl.hpp"

using board::SimControlClient;

namespace {

class SimControlTest : public TempBoardRoot {
protected:
    // The root must exist before the board starts, so the base SetUp comes first; TearDown undoes
    // the steps in reverse order.
    void SetUp() override {
        TempBoardRoot::SetUp();
        board::BoardPlatform::start();
    }
    void TearDown() override {
        board::BoardPlatform::stop();
        TempBoardRoot::TearDown();
    }

    // Forwards to SimControlClient and hands back the reply text only when the caller asks for it.
    SimControlClient::Result request(const std::string& line, std::string* text = nullptr) {
        std::string reply;
        const SimControlClient::Result result = SimControlClient::request(line, reply);
        if (text != nullptr) {
            *text = reply;
        }
        return result;
    }

    // Samples a key's value file every 10 ms while the gesture runs, as the key monitor does,
    // and returns the lengths (in samples) of the presses seen and the release times in ms.
    void sampleGesture(const std::string& line, std::vector<int>& presses, std::vector<long>& releases) {
        // The request blocks until the gesture has finished, so it runs on another thread while
        // this one samples.
        auto done = std::async(std::launch::async, [&] { return request(line); });
        const auto start = std::chrono::steady_clock::now();
        // Number of consecutive pressed samples in the current press.
        int run = 0;
        auto sample = [&] {
            // A value beginning with "0" counts as pressed; anything else, an empty read included,
            // as released.
            const bool pressed = read("/sys/class/gpio/gpio226/value").substr(0, 1) == "0";
            if (pressed) {
                ++run;
            } else if (run > 0) {
                presses.push_back(run);
                releases.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - start)
                                                         .count()));
                run = 0;
            }
        };
        // Each wait doubles as the 10 ms sampling interval, so a 200 ms press shows as about 20
        // samples.
        while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            sample();
        }
        // One more sample after the request returns catches a release during the last wait; a key
        // still pressed then is not recorded.
        sample();
        EXPECT_EQ(done.get(), SimControlClient::Result::Ok);
    }
};

TEST_F(SimControlTest, BadRequestsAreRefused) {
    const std::string file = mRoot + "/etc/firmware_version";
    // Covers unknown words, missing or extra arguments, a percentage above 100 or not a number,
    // fractional millivolts, usb paths that are relative, missing or a plain file, a bad operation
    // name and an unknown or numeric fault type.
    const std::vector<std::string> bad = {
        "bogus", "camera", "camera explode", "key middle click", "key first tap", "key first",
        "battery 101 3800", "battery 50", "battery x 3800", "battery 50 3800.5", "battery nan 3800",
        "usb insert relative/dir", "usb insert /nonexistent/dir", "usb insert " + file, "usb", "usb eject",
        "fault start", "fault bad-name! io", "fault start nosuchtype", "fault start 10", "actions now",
    };
    for (const std::string& line : bad) {
        std::string text;
        // Every refusal must come with an explanation.
        EXPECT_EQ(request(line, &text), SimControlClient::Result::Refused) << line;
        EXPECT_FALSE(text.empty()) << line;
    }
}

TEST_F(SimControlTest, MissingBoardIsReported) {
    // Stops the board the fixture started; TearDown then calls stop a second time.
    board::BoardPlatform::stop();
    std::string text;
    EXPECT_EQ(request("battery 50 3800", &text), SimControlClient::Result::NoBoard);
    // The NoBoard text must name the board root that was searched.
    EXPECT_NE(text.find(mRoot), std::string::npos);
}

TEST_F(SimControlTest, BatterySetsTheFuelGauge) {
    // The percentage may be fractional, while millivolts must be whole.
    ASSERT_EQ(request("battery 42.5 3700"), SimControlClient::Result::Ok);
    const board::SimFuelGauge& chip = board::SimFuelGauge::instance();
    EXPECT_EQ(chip.peek(0x04), 42);
    // The .5 of 42.5 shows as 128, that is 0.5 times 256.
    EXPECT_EQ(chip.peek(0x05), 128);
    // Two bytes in units of 5/16 mV: 3700 * 16 / 5 = 11840, held as 46 and 64 since 46 * 256 + 64
    // = 11840.
    EXPECT_EQ((chip.peek(0x02) * 256 + chip.peek(0x03)) * 5 / 16, 3700);
}

TEST_F(SimControlTest, CameraAndFaultsReachTheSimulatedCamera) {
    ASSERT_EQ(request("camera unplug"), SimControlClient::Result::Ok);
    // attached follows the plug state set through the control socket.
    EXPECT_FALSE(zv::sim::attached());
    // An unplugged camera also drops out of the simulated USB device list.
    EXPECT_EQ(read("/sys/kernel/debug/usb/devices").find("Mervane"), std::string::npos);
    ASSERT_EQ(request("camera plug"), SimControlClient::Result::Ok);
    EXPECT_TRUE(zv::sim::attached());
    EXPECT_NE(read("/sys/kernel/debug/usb/devices").find("Mervane"), std::string::npos);
    EXPECT_EQ(request("fault getIntProperty io"), SimControlClient::Result::Ok);
    EXPECT_EQ(request("fault start ZV_EXCEPTION_TYPE_DEVICE_BUSY"), SimControlClient::Result::Ok);
    EXPECT_EQ(request("fault clear"), SimControlClient::Result::Ok);
}

TEST_F(SimControlTest, ActionsListTheBoardActionLog) {
    std::string text;
    ASSERT_EQ(request("actions", &text), SimControlClient::Result::Ok);
    EXPECT_EQ(text, "");
    // Commands run through ShellRunner are what actions lists, in order, one per line, with no
    // trailing newline.
    board::ShellRunner::run("reboot");
    board::ShellRunner::run("sysupgrade -v /tmp/upgrade.bin");
    ASSERT_EQ(request("actions", &text), SimControlClient::Result::Ok);
    EXPECT_EQ(text, "reboot\nsysupgrade -v /tmp/upgrade.bin");
}

TEST_F(SimControlTest, UsbStickBringsFilesAndUevents) {
    // A sibling of the root with a space in its name, because the write paths below lack a leading
    // slash.
    const std::string stick = mRoot + "-stick dir";
    write("-stick dir/Agingtest.txt", "time=10\n");
    write("-stick dir/VI_Vuvi_Quilla_sys_v1.2.3", "package");
    // A file left from before must be gone after the insert.
    write("/mnt/sda1/stale", "old");
    board::SimUeventSource source;
    // Opened before the insert so the uevents it causes are queued for it.
    ASSERT_TRUE(source.open());
    std::string text;
    ASSERT_EQ(request("usb insert " + stick, &text), SimControlClient::Result::Ok) << text;
    // Deleting the stick first shows the mount holds copies of its files.
    std::filesystem::remove_all(stick);
    EXPECT_EQ(read("/mnt/sda1/Agingtest.txt"), "time=10\n");
    EXPECT_EQ(read("/mnt/sda1/VI_Vuvi_Quilla_sys_v1.2.3"), "package");
    EXPECT_FALSE(exists("/mnt/sda1/stale"));

    auto drain = [&] {
        std::vector<std::string> messages;
        std::array<char, 4096> buf{};
        // Reads until receive returns 0, nothing waiting, or -1.
        for (ssize_t n; (n = source.receive(buf.data(), buf.size())) > 0;) {
            messages.emplace_back(buf.data(), static_cast<size_t>(n));
        }
        return messages;
    };
    auto contains = [](const std::string& msg, const std::string& field) {
        // Requires a NUL on both sides, so only a whole field matches, not one that merely starts
        // with the text.
        return msg.find(std::string("\0", 1) + field + std::string("\0", 1)) != std::string::npos;
    };
    bool storageBound = false;
    for (const std::string& msg : drain()) {
        // Both fields must arrive in the same message.
        storageBound = storageBound || (contains(msg, "ACTION=bind") && contains(msg, "DRIVER=usb-storage"));
    }
    EXPECT_TRUE(storageBound);

    ASSERT_EQ(request("usb remove"), SimControlClient::Result::Ok);
    // Removal empties the mount directory and sends uevents, none of them naming the storage
    // driver.
    EXPECT_TRUE(std::filesystem::is_empty(file("/mnt/sda1")));
    const std::vector<std::string> removal = drain();
    EXPECT_FALSE(removal.empty());
    for (const std::string& msg : removal) {
        EXPECT_FALSE(contains(msg, "DRIVER=usb-storage"));
    }
}

TEST_F(SimControlTest, KeyGesturesHaveTheTimingsOfTheKeyMonitor) {
    std::vector<int> presses;
    std::vector<long> releases;
    sampleGesture("key first click", presses, releases);
    ASSERT_EQ(presses.size(), 1u);
    // More than 5 and fewer than 50 samples: a click is held for roughly 50 to 500 ms.
    EXPECT_GT(presses[0], 5);
    EXPECT_LT(presses[0], 50);

    presses.clear();
    releases.clear();
    sampleGesture("key first double", presses, releases);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_GT(presses[0], 5);
    EXPECT_GT(presses[1], 5);
    EXPECT_LT(presses[1], 50);
    // The two releases of a double click come less than 500 ms apart.
    EXPECT_LT(releases[1] - releases[0], 500);

    presses.clear();
    releases.clear();
    sampleGesture("key first hold", presses, releases);
    ASSERT_EQ(presses.size(), 1u);
    // A hold lasts more than 100 samples, over a second.
    EXPECT_GT(presses[0], 100);
    EXPECT_EQ(read("/sys/class/gpio/gpio227/value"), "1\n");  // the other key was left alone
}

}  // namespace
