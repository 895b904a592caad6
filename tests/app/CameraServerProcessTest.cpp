// The real camera-server process: start-up against each camera model, SIGUSR1, and the SIGINT exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/SimTestEnv.h"

namespace {

using namespace std::chrono_literals;

// Reads the whole file; while the server has not created it yet, the result is an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa".
size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
        ++n;
    }
    return n;
}

// One camera-server child with its output in files under the board root.
class ServerProcess {
public:
    // The child sets its environment, sends its output to files under root and replaces itself
    // with the server; the parent keeps only the pid.
    ServerProcess(const std::string& root, const std::string& model) : mOutPath(root + "/server.out") {
        mPid = fork();
        if (mPid == 0) {
            setenv("ZV_SIM_CAMERA", model.c_str(), 1);
            setenv("ZV_BOARD_ROOT", root.c_str(), 1);
            // Whole stacks, so that GLib's own start-up block is recognised by the server's leak
            // suppression (the frame-pointer unwinder stops inside GLib).
            setenv("ASAN_OPTIONS", "fast_unwind_on_malloc=0", 1);
            const int out = open(mOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open((root + "/server.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Exit status 127 on any set-up failure, which the parent sees through waitExit.
            if (out < 0 || err < 0 || chdir(root.c_str()) != 0) {
                _exit(127);
            }
            // The redirected descriptors survive execl, so the server writes straight into
            // server.out and server.err.
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            // execl returns only when it fails, and then the following _exit ends the child with
            // 127.
            execl(CAMERA_SERVER_PATH, "camera-server", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // A child still running at the end of a test is killed and reaped, so no server outlives its
    // test.
    ~ServerProcess() {
        if (mPid > 0 && !mExited) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }

    std::string output() const { return readFile(mOutPath); }

    // Waits until the output holds the text count times.
    bool waitForOutput(const std::string& text, size_t count = 1, std::chrono::seconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (countOf(output(), text) < count) {
            // On timeout or exit it counts once more, since the last output may have been written
            // just before the process ended.
            if (std::chrono::steady_clock::now() > deadline || exited()) {
                return countOf(output(), text) >= count;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    void signal(int signo) { kill(mPid, signo); }

    // The exit status, or -1 when the process did not end in time or ended by a signal.
    int waitExit(std::chrono::seconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exited()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        // A process that ended by a signal also gives -1, so only a normal exit yields a real
        // status.
        return WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : -1;
    }

private:
    bool exited() {
        // WNOHANG keeps this from blocking; once the child is reaped the stored status is kept and
        // waitpid is not called again.
        if (!mExited && waitpid(mPid, &mStatus, WNOHANG) == mPid) {
            mExited = true;
        }
        return mExited;
    }

    std::string mOutPath;
    pid_t mPid = -1;
    int mStatus = 0;
    bool mExited = false;
};

class CameraServerProcessTest : public SimTestEnv {
protected:
    // SIGINT ends the process with status 0 after the steps of the orderly exit.
    void expectOrderlyExit(ServerProcess& server) {
        server.signal(SIGINT);
        EXPECT_EQ(server.waitExit(), 0) << server.output();
        const std::string out = server.output();
        const size_t received = out.find(">>>>>>>>>>>>>>>>>>receive sigal, exit!!! siginfo=2>>>>>>>>>>>>>>");
        ASSERT_NE(received, std::string::npos) << out;
        // The device-count line is searched only after the received line, which proves that the
        // release step ran after the signal.
        EXPECT_NE(out.find("==============device count", received), std::string::npos) << out;
        // The console is a file under the board root, and it must hold exactly this one message.
        EXPECT_EQ(readFile(mRoot + "/dev/console"), "*** receive sigal, exit!!! siginfo=2***\n");
    }
};

TEST_F(CameraServerProcessTest, StartsWithTheCameraAndHandlesSignals) {
    ServerProcess server(mRoot, "default");
    ASSERT_TRUE(server.waitForOutput("ZV_NetDiscoverStart success\n")) << server.output();
    const std::string out = server.output();
    // Position 0: the output must begin with these two lines before anything else.
    EXPECT_EQ(out.find("[2593] main enter ok !\n[2593] BUILD TIME: "), 0u) << out;
    size_t pos = 0;
    // Each line is searched from where the previous one was found, so the lines must appear in
    // this order.
    for (const char* line : {"[239]<======device name: ", "ColorSensor::ColorSensor", "ZV_NetDiscover version: ",
                             "ZV_NetDiscoverStart success"}) {
        pos = out.find(line, pos);
        EXPECT_NE(pos, std::string::npos) << line << "\n" << out;
    }
    for (const char* line : {"DepthSensor::DepthSensor\n", "IrSensor::IrSensor\n", "LeftIrSensor::LeftIrSensor\n",
                             "RightIrSensor::RightIrSensor\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line;
    }
    server.signal(SIGUSR1);
    ASSERT_TRUE(server.waitForOutput("Received signal: 10\n", 1));
    server.signal(SIGUSR1);
    // The count rises to 2, so the second SIGUSR1 was handled as well and did not end the process.
    ASSERT_TRUE(server.waitForOutput("Received signal: 10\n", 2));
    expectOrderlyExit(server);
    const std::string finalOut = server.output();
    // On exit the depth sensor is stopped before the color sensor.
    EXPECT_LT(finalOut.find("===stopStream mDepthSensor"), finalOut.find("===stopStream mColorSensor"));
}

TEST_F(CameraServerProcessTest, StartsWithoutCamera) {
    ServerProcess server(mRoot, "none");
    ASSERT_TRUE(server.waitForOutput("ZV_NetDiscoverStart success\n")) << server.output();
    EXPECT_EQ(server.output().find("DepthSensor::DepthSensor"), std::string::npos);
    expectOrderlyExit(server);
}

TEST_F(CameraServerProcessTest, RecoversABootModeCameraFromTheFirmwareFolder) {
    ASSERT_TRUE(zv::sim::writeRecoveryImages(mRoot + "/firmware"));
    ServerProcess server(mRoot, "boot");
    // 120 s instead of 30 s, as the boot-mode camera is first upgraded from the firmware folder
    // and rebooted.
    ASSERT_TRUE(server.waitForOutput("ZV_NetDiscoverStart success\n", 1, 120s)) << server.output();
    const std::string out = server.output();
    EXPECT_NE(out.find("[UpgradeViVuviFromBootOrError]-->Upgrade finish, reboot device\n"), std::string::npos) << out;
    // The device is obtained after the recovery and before discovery starts.
    EXPECT_LT(out.find("get device success"), out.find("ZV_NetDiscoverStart success"));
    EXPECT_NE(out.find("DepthSensor::DepthSensor"), std::string::npos) << out;
    expectOrderlyExit(server);
}

}  // namespace
