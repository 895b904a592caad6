// Tests of the key monitor's GPIO set-up and its sampling thread on the simulated value file.
#include "board/ZVKeyMsg.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/TempBoardRoot.h"

namespace {


class ZVKeyMsgTest : public PreparedBoardRoot {
protected:
    // Replaces the first character in place, as the kernel's value file changes: a reader never
    // sees an empty file.
    static void setLevel(int gpio, char level) {
        std::string path = hostPath("/sys/class/gpio/gpio" + std::to_string(gpio) + "/value");
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, &level, 1, 0), 1);
        ::close(fd);
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<int> mKinds;
};

TEST_F(ZVKeyMsgTest, InitConfiguresTheKeyAsInput) {
    writeText("/sys/class/gpio/gpio227/direction", "out");
    writeText("/sys/class/gpio/gpio227/edge", "both");
    ZVKeyMsg key;
    EXPECT_EQ(key.Init(227, 0, 0), 0);
    EXPECT_EQ(readText("/sys/class/gpio/gpio227/direction"), "in");
    EXPECT_EQ(readText("/sys/class/gpio/gpio227/active_low"), "0");
    EXPECT_EQ(readText("/sys/class/gpio/gpio227/edge"), "none");
    EXPECT_EQ(key.Init(227, 0, 0), -1);  // one key per monitor
}

TEST_F(ZVKeyMsgTest, InitFailsWithoutTheGpio) {
    std::filesystem::remove_all(hostPath("/sys/class/gpio/gpio226"));
    std::filesystem::remove(hostPath("/sys/class/gpio/export"));
    ZVKeyMsg key;
    testing::internal::CaptureStdout();
    EXPECT_EQ(key.Init(226, 0, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Gpio Export failed! GPIO NO = 226\n"),
              std::string::npos);
}

TEST_F(ZVKeyMsgTest, ShortPressOnTheValueFileGivesOneClick) {
    ZVKeyMsg key;
    key.setCallback([this](zvEVENT_S event) {
        std::lock_guard<std::mutex> lock(mMutex);
        EXPECT_EQ(event.type, 0);
        mKinds.push_back(event.kind);
        mChanged.notify_all();
    });
    ASSERT_EQ(key.Init(226, 0, 0), 0);
    setLevel(226, '0');  // pressed: the line is active low
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    setLevel(226, '1');
    std::unique_lock<std::mutex> lock(mMutex);
    ASSERT_TRUE(mChanged.wait_for(lock, std::chrono::seconds(3), [this] { return !mKinds.empty(); }));
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // no second event follows
    lock.lock();
    EXPECT_EQ(mKinds, std::vector<int>{0});
}

}  // namespace
