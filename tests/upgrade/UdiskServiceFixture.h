// Test fixture: a UdiskService on a temporary simulated board with a fake uevent source, a fake
// timer and recorders for the shell, the LEDs, the running flag, the console and power-off.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeUeventSource.h"
#include "FakeWaitTimer.h"
#include "board_io/BoardRoot.h"
#include "common/ScopedBoardRoot.h"
#include "upgrade/UdiskService.h"

namespace upgrade_test {

// Everything the service did, in order, guarded for the service's threads.
class Recorder {
public:
    void add(std::vector<std::string>& list, std::string entry) {
        std::unique_lock<std::mutex> lock(mMutex);
        const bool gated = !mGateText.empty() && entry.find(mGateText) != std::string::npos &&
                           countLocked(list, mGateText) + 1 >= mGateCount;
        list.push_back(std::move(entry));
        mChanged.notify_all();
        // Holds the caller (the service's thread) until the test opens the gate.
        mChanged.wait(lock, [&] { return !gated || mGateText.empty(); });
    }
    // The call that adds the count-th entry containing text blocks until openGate().
    void closeGate(const std::string& text, size_t count) {
        std::lock_guard<std::mutex> lock(mMutex);
        mGateText = text;
        mGateCount = count;
    }
    void openGate() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mGateText.clear();
        }
        mChanged.notify_all();
    }
    size_t count(const std::vector<std::string>& list, const std::string& text) const {
        std::lock_guard<std::mutex> lock(mMutex);
        return countLocked(list, text);
    }
    bool awaitCount(const std::vector<std::string>& list, const std::string& text, size_t n,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, limit, [&] { return countLocked(list, text) >= n; });
    }
    std::vector<std::string> get(const std::vector<std::string>& list) const {
        std::lock_guard<std::mutex> lock(mMutex);
        return list;
    }
    // Waits (bounded) until some entry of list contains text.
    bool await(const std::vector<std::string>& list, const std::string& text,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, limit, [&] {
            for (const std::string& entry : list) {
                if (entry.find(text) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }

    std::vector<std::string> console;
    std::vector<std::string> commands;
    std::vector<std::string> leds;
    std::vector<std::string> running;
    std::vector<std::string> powerOffs;

private:
    static size_t countLocked(const std::vector<std::string>& list, const std::string& text) {
        size_t n = 0;
        for (const std::string& entry : list) {
            n += entry.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    mutable std::mutex mMutex;  // guards the lists and the gate; with mChanged
    std::condition_variable mChanged;
    std::string mGateText;
    size_t mGateCount = 0;
};

class UdiskServiceFixture : public ::testing::Test {
protected:
    static constexpr const char* kStickBind =
        "bind@/devices/usb1/1-1/1-1:1.0\0ACTION=bind\0DEVPATH=/devices/usb1/1-1/1-1:1.0\0SUBSYSTEM=usb\0"
        "DEVTYPE=usb_interface\0DRIVER=usb-storage\0SEQNUM=7\0";
    static constexpr size_t kStickBindSize = sizeof(
        "bind@/devices/usb1/1-1/1-1:1.0\0ACTION=bind\0DEVPATH=/devices/usb1/1-1/1-1:1.0\0SUBSYSTEM=usb\0"
        "DEVTYPE=usb_interface\0DRIVER=usb-storage\0SEQNUM=7\0") - 1;

    void SetUp() override {
        ASSERT_TRUE(board::BoardRoot::prepare());
        auto uevents = std::make_unique<FakeUeventSource>();
        auto timer = std::make_unique<FakeWaitTimer>();
        mUevents = uevents.get();
        mTimer = timer.get();
        UdiskService::Dependencies deps;
        deps.app.setAgingTestRunning = [this](bool on) { mRec.add(mRec.running, on ? "1" : "0"); };
        deps.app.setLedState = [this](LedState state) { mRec.add(mRec.leds, std::to_string(ledCode(state))); };
        deps.app.powerOff = [this] { mRec.add(mRec.powerOffs, "off"); };
        deps.uevents = std::move(uevents);
        deps.shell = [this](const std::string& command) {
            mRec.add(mRec.commands, command);
            return 0;
        };
        deps.timer = std::move(timer);
        deps.console = [this](const std::string& message) { mRec.add(mRec.console, message); };
        mService = std::make_unique<UdiskService>(std::move(deps));
    }
    void TearDown() override {
        // A detection held at the gate then finds an empty stick.
        stick({});
        mRec.openGate();
        mService.reset();
    }
    // Binds the stick once more and holds that detection at its first console line: everything
    // the service did for earlier binds is finished then.
    void drain() {
        const std::string found = "***Find USB storage devices***";
        const size_t n = mBinds + 1;  // each bind is announced once
        mRec.closeGate(found, n);
        ASSERT_TRUE(bindStick());
        ASSERT_TRUE(mRec.awaitCount(mRec.console, found, n));
    }

    static std::string host(const std::string& boardPath) { return board::BoardRoot::path(boardPath); }
    static void writeFile(const std::string& boardPath, const std::string& content) {
        std::ofstream(host(boardPath), std::ios::binary | std::ios::trunc) << content;
    }
    static std::string readFile(const std::string& boardPath) {
        std::ifstream in(host(boardPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Replaces the stick's files.
    static void stick(const std::vector<std::pair<std::string, std::string>>& files) {
        std::error_code ec;
        std::filesystem::remove_all(host("/mnt/sda1"), ec);
        std::filesystem::create_directories(host("/mnt/sda1"));
        for (const auto& [name, content] : files) {
            writeFile("/mnt/sda1/" + name, content);
        }
    }
    bool bindStick() {
        ++mBinds;
        return mUevents->push(std::string(kStickBind, kStickBindSize));
    }
    // The 32-bit aging flag in the parameter file.
    static int32_t agingFlag() {
        const std::string e2p = readFile("/lib/firmware/e2p");
        int32_t value = -1;
        if (e2p.size() >= 4232) {
            memcpy(&value, e2p.data() + 4228, sizeof(value));
        }
        return value;
    }
    static void clearCalibration() {
        std::fstream f(host("/lib/firmware/e2p"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(902);
        f.write("\0\0\0\0\0\0", 6);
    }
    std::vector<std::string> consoleLines() const { return mRec.get(mRec.console); }

    ScopedBoardRoot mRoot{"zv-udisk-test"};
    Recorder mRec;
    FakeUeventSource* mUevents = nullptr;  // owned by mService
    FakeWaitTimer* mTimer = nullptr;       // owned by mService
    size_t mBinds = 0;  // binds pushed so far
    std::unique_ptr<UdiskService> mService;
};

}  // namespace upgrade_test
