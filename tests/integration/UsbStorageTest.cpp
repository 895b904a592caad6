// Whole-process USB-storage service: simulated sticks inserted into the running camera-server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "ServerProcess.h"

using namespace std::chrono_literals;

namespace {

// The system packages differ only in version; the test with kSameSystem expects v1.0.0 to be the
// one running, which the service ignores.
const std::string kNewSystem = "VI_Vuvi_Quilla_sys_v2.0.0_20250101.bin";
const std::string kSameSystem = "VI_Vuvi_Quilla_sys_v1.0.0_20240601.bin";
const std::string kNewFull = "VI_Vuvi_Quilla_all_v2.0.0_20250101.bin";
// Wrapped in line feeds, so countOf counts whole console lines, one per stick the service found.
const char* const kFound = "\n***Find USB storage devices***\n";

// A missing file reads as "".
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) {
        ++n;
    }
    return n;
}

// A deterministic, varying byte pattern, so a copy can be checked byte for byte and a truncated or
// shifted copy does not compare equal.
std::string packageBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 8));
    }
    return bytes;
}

class UsbStorage : public ::testing::Test {
protected:
    void SetUp() override {
        // The stick directory lives outside the board root; insert hands its path to the
        // simulator.
        char pattern[] = "/tmp/zv-stick-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mStick = pattern;
        // The ports are fixed and the machine is shared: let another server finish first.
        for (int port : {8888, 8554, 8556, 8557, 8090, 8900}) {
            ASSERT_TRUE(ServerProcess::waitForPort(port, false, 180s)) << "port " << port << " stays taken";
        }
        // Started only once every port is free, so the server can bind all of them.
        mServer = std::make_unique<ServerProcess>();
        ASSERT_TRUE(server().waitFor("ZV_NetDiscoverStart success", 1, 60s)) << server().output();
    }
    void TearDown() override {
        if (mServer) {
            // A test may already have stopped the server itself; stop would then return -1.
            if (mServer->running()) {
                EXPECT_EQ(mServer->stop(), 0);
            }
            const std::string output = mServer->output();
            EXPECT_EQ(output.find("AddressSanitizer"), std::string::npos) << output;
            EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
        }
        std::error_code ec;
        std::filesystem::remove_all(mStick, ec);
    }

    std::string board(const std::string& boardPath) const { return server().root() + boardPath; }
    // The service writes its messages to the board's /dev/console, which is an ordinary file here
    // and is re-read in full on each call.
    std::string console() const { return readFile(board("/dev/console")); }
    bool waitConsole(const std::string& text, size_t times, std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (countOf(console(), text) < times) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // One line per command the board was asked to run, such as sysupgrade or mtd; an empty list
    // means nothing was installed.
    std::vector<std::string> actions() const {
        std::vector<std::string> lines;
        std::ifstream in(board("/board-actions.log"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    bool waitActions(size_t count, std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (actions().size() < count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // Replaces the stick's files.
    void stick(const std::vector<std::pair<std::string, std::string>>& files) {
        // Empties the directory instead of recreating it, so the path given to insert stays the
        // same.
        for (const auto& entry : std::filesystem::directory_iterator(mStick)) {
            std::filesystem::remove_all(entry.path());
        }
        for (const auto& [name, content] : files) {
            writeFile(mStick + "/" + name, content);
        }
    }
    int insert() { return server().zvsim("usb insert " + mStick); }
    int remove() { return server().zvsim("usb remove"); }
    // '?' when the value file is missing or empty.
    char gpio(int number) const {
        const std::string value = readFile(board("/sys/class/gpio/gpio" + std::to_string(number) + "/value"));
        return value.empty() ? '?' : value[0];
    }
    // Four bytes at offset 4228 of the board's e2p image, in host byte order; -1 when the image is
    // too short to hold them.
    int32_t agingFlag() const {
        const std::string e2p = readFile(board("/overlay/upper/lib/firmware/e2p"));
        int32_t value = -1;
        if (e2p.size() >= 4232) {
            memcpy(&value, e2p.data() + 4228, sizeof(value));
        }
        return value;
    }
    // Inserts a stick holding only a full package and waits until it is flashed: the service
    // handles sticks one after the other, so everything before it is finished then.
    void flashSentinel(const std::string& name) {
        // Removing first makes the next insert a new insertion, not the same stick again.
        ASSERT_EQ(remove(), 0);
        stick({{name, "sentinel"}});
        const size_t before = actions().size();
        ASSERT_EQ(insert(), 0);
        ASSERT_TRUE(waitActions(before + 1, 30s)) << console();
    }

    ServerProcess& server() { return *mServer; }
    const ServerProcess& server() const { return *mServer; }

    std::unique_ptr<ServerProcess> mServer;
    std::string mStick;
};

TEST_F(UsbStorage, AgingTestBlinksRunsItsTimeStoresTheFlagAndPowersOff) {
    // time=3 makes the run about three seconds long, long enough to watch the LED and short enough
    // for the test.
    stick({{"Agingtest.txt", "time=3\n"}});
    ASSERT_EQ(agingFlag(), 0);
    ASSERT_EQ(insert(), 0);
    ASSERT_TRUE(waitConsole("***aging_time: 3***\n", 1, 20s)) << console();
    const auto started = std::chrono::steady_clock::now();
    // Sampled every 25 ms for 1.5 s; both values must appear for the LED to count as blinking.
    std::set<char> led;  // LED type 1 (GPIO 441) blinks while the test runs
    while (std::chrono::steady_clock::now() - started < 1500ms) {
        // The simulated value file is empty for a moment while it is rewritten.
        if (const char value = gpio(441); value != '?') led.insert(value);
        std::this_thread::sleep_for(25ms);
    }
    EXPECT_EQ(led, (std::set<char>{'0', '1'}));
    EXPECT_EQ(gpio(418), '0');
    ASSERT_TRUE(waitConsole("\n***Aging test finish***\n", 1, 20s)) << console();
    // Measured from when the aging_time line was seen, so 2500 ms leaves a margin below the three
    // seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2500ms);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (gpio(418) != '1' && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(gpio(418), '1');  // the power-off line
    EXPECT_EQ(agingFlag(), 1);
    // The aging test flashes nothing.
    EXPECT_TRUE(actions().empty());

    const std::string text = console();
    const std::vector<std::string> order = {"***Udisk Service Start, Version:v1.0.0***\n",
                                            kFound,
                                            "match_file[AGING_TEST_NAME] find Agingtest.txt\n",
                                            "[AGING_TEST] readWifiCorrectionFlag = 1\n",
                                            "[AGING_TEST] Enter AGING_TEST mode!!!\n",
                                            "***aging_time: 3***\n",
                                            "\n***Aging test finish***\n"};
    // Each line is searched only after the end of the previous match, so the lines must appear in
    // this order.
    size_t at = 0;
    for (const std::string& line : order) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        at = found + line.size();
    }
}

TEST_F(UsbStorage, AgingTestIsRefusedWithoutWifiCalibration) {
    {
        // The inner scope closes the stream, so the six zero bytes at offset 902 are on disk
        // before the stick is inserted; the service then reports readWifiCorrectionFlag = 0.
        std::fstream e2p(board("/overlay/upper/lib/firmware/e2p"), std::ios::in | std::ios::out | std::ios::binary);
        e2p.seekp(902);
        e2p.write("\0\0\0\0\0\0", 6);
    }
    stick({{"Agingtest.txt", "time=3\n"}, {kNewSystem, "package"}});
    ASSERT_EQ(insert(), 0);
    ASSERT_TRUE(waitConsole("[AGING_TEST] Enter AGING_TEST mode fail, WifiCorrectionFlag error!!!\n", 1, 20s))
        << console();
    // The only recorded action is the sentinel's, so the system package on the refused stick was
    // not installed.
    flashSentinel(kNewFull);
    EXPECT_NE(console().find("[AGING_TEST] readWifiCorrectionFlag = 0\n"), std::string::npos);
    EXPECT_EQ(console().find("aging_time"), std::string::npos);
    EXPECT_EQ(actions(), std::vector<std::string>{"mtd -r write '/tmp/" + kNewFull + "' spi0.1"});
    EXPECT_EQ(gpio(418), '0');
    EXPECT_EQ(agingFlag(), 0);
}

TEST_F(UsbStorage, AgingFileAndPackageRunOnlyTheAgingTest) {
    // The stick also holds both kinds of package, yet only the aging test may run and nothing is
    // copied to the board's /tmp.
    stick({{kNewSystem, "package"}, {"Agingtest.txt", "time=3\n"}, {kNewFull, "package"}});
    ASSERT_EQ(insert(), 0);
    ASSERT_TRUE(waitConsole("\n***Aging test finish***\n", 1, 30s)) << console();
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(console().find("Satisfy upgrade conditions"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(board("/tmp/" + kNewSystem)));
}

TEST_F(UsbStorage, SystemPackageOfAnotherVersionIsCopiedAndInstalled) {
    // 512 KiB, so the copy spans many reads and writes rather than one small buffer.
    const std::string content = packageBytes(512 * 1024);
    stick({{kNewSystem, content}});
    ASSERT_EQ(insert(), 0);
    ASSERT_TRUE(waitActions(1, 30s)) << console();
    EXPECT_EQ(actions(), std::vector<std::string>{"sysupgrade -v '/tmp/" + kNewSystem + "'"});
    EXPECT_EQ(readFile(board("/tmp/" + kNewSystem)), content);
    // The stick's own file must be left unchanged by the copy.
    EXPECT_EQ(readFile(mStick + "/" + kNewSystem), content);
    const std::string text = console();
    EXPECT_NE(text.find("match_upgrade_file[SYSUPGRADE_NAME] find " + kNewSystem + "\n"), std::string::npos);
    EXPECT_NE(text.find("upgrade_package_version: v2.0.0\n"), std::string::npos);
    EXPECT_NE(text.find("[SYSUPGRADE] Satisfy upgrade conditions\n"), std::string::npos);
}

TEST_F(UsbStorage, RunningVersionIsIgnoredAndAReinsertedFullPackageIsWritten) {
    stick({{kSameSystem, "package"}});
    ASSERT_EQ(insert(), 0);
    ASSERT_TRUE(waitConsole("upgrade_package_version: v1.0.0\n", 1, 20s)) << console();
    flashSentinel(kNewFull);
    EXPECT_EQ(actions(), std::vector<std::string>{"mtd -r write '/tmp/" + kNewFull + "' spi0.1"});
    // /tmp holds the sentinel's content, so this file came from the second stick.
    EXPECT_EQ(readFile(board("/tmp/" + kNewFull)), "sentinel");
    EXPECT_FALSE(std::filesystem::exists(board("/tmp/" + kSameSystem)));
    // Two found lines: both insertions were handled.
    EXPECT_EQ(countOf(console(), kFound), 2u);
    EXPECT_NE(console().find("[ALLUPGRADE] Satisfy upgrade conditions\n"), std::string::npos);
}

TEST_F(UsbStorage, NamesThatWouldInjectCommandsAreIgnored) {
    // The bare "$(reboot)" does not start with a package prefix, so no ignore line is awaited for
    // it.
    stick({{"VI_Vuvi_Quilla_sys_v9.9.9;reboot", "x"}, {"VI_Vuvi_Quilla_all_$(reboot)", "x"}, {"$(reboot)", "x"}});
    ASSERT_EQ(insert(), 0);
    ASSERT_TRUE(waitConsole("[hotplug] ignore VI_Vuvi_Quilla_sys_v9.9.9;reboot: not a plain file name\n", 1, 20s))
        << console();
    ASSERT_TRUE(waitConsole("[hotplug] ignore VI_Vuvi_Quilla_all_$(reboot): not a plain file name\n", 1, 20s))
        << console();
    flashSentinel(kNewFull);
    EXPECT_EQ(actions(), std::vector<std::string>{"mtd -r write '/tmp/" + kNewFull + "' spi0.1"});
    // Every entry left in the board's /tmp must be the sentinel package, so none of the ignored
    // names was copied.
    for (const auto& entry : std::filesystem::directory_iterator(board("/tmp"))) {
        EXPECT_EQ(entry.path().filename().string(), kNewFull);
    }
}

// A name with a line feed cannot forge the upgrade's console line: it is printed escaped.
TEST_F(UsbStorage, ANameWithALineFeedIsPrintedEscaped) {
    const std::string forged = "[SYSUPGRADE] Satisfy upgrade conditions";
    stick({{"x\n" + forged, "x"}, {kNewFull, "x"}});
    ASSERT_EQ(insert(), 0);
    ASSERT_TRUE(waitActions(1, 30s)) << console();
    const std::string text = console();
    // The line feed appears as the two characters backslash and n inside the d_name line.
    EXPECT_GE(countOf(text, "d_name: x\\n" + forged + "\n"), 1u) << text;
    EXPECT_EQ(countOf(text, "\n" + forged + "\n"), 0u) << text;
    // Exactly one real upgrade line, the one for the full package.
    EXPECT_EQ(countOf(text, "\n[ALLUPGRADE] Satisfy upgrade conditions\n"), 1u) << text;
    EXPECT_EQ(actions(), std::vector<std::string>{"mtd -r write '/tmp/" + kNewFull + "' spi0.1"});
}

TEST_F(UsbStorage, SigintDuringTheAgingTestExitsPromptly) {
    // time=600 would run for ten minutes, so the test is still running when SIGINT arrives.
    stick({{"Agingtest.txt", "time=600\n"}});
    ASSERT_EQ(insert(), 0);
    ASSERT_TRUE(waitConsole("***aging_time: 600***\n", 1, 20s)) << console();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(server().stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    // The power-off line stays low and the aging flag stays 0: an interrupted run neither powers
    // off nor records a finished test.
    EXPECT_EQ(gpio(418), '0');
    EXPECT_EQ(agingFlag(), 0);
}

}  // namespace
