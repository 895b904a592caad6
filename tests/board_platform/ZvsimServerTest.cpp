// zvsim against a running camera server on a fresh board root: the board is created, reused,
// and every simulator command reaches it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/TempBoardRoot.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

class ZvsimServerTest : public TempBoardRoot {
protected:
    // Stops the server first so no child process outlives the test.
    void TearDown() override {
        stopServer();
        if (!HasFailure()) {
            // The log lies beside the root, not inside it, so it needs its own removal.
            std::filesystem::remove(mRoot + "-server.log");  // kept for a look when the test failed
        }
        TempBoardRoot::TearDown();
    }

    // Spawns the server with stdout sent to the log file and stderr onto the same file, then waits
    // for the control socket to appear under the root.
    bool startServer() {
        const std::string log = mRoot + "-server.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // File actions run in the order added, so this dup2 sees the log already open on stdout.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        char* argv[] = {const_cast<char*>(CAMERA_SERVER_PATH), nullptr};
        // posix_spawn returns an error number instead of setting errno; any nonzero value means no
        // child was started.
        const int rc = posix_spawn(&mServer, CAMERA_SERVER_PATH, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            return false;
        }
        // Polls every 50 ms for up to 20 s, about 400 checks; on timeout mServer stays set, so
        // TearDown still stops the child.
        for (auto waited = 0ms; waited < 20s; waited += 50ms) {
            if (exists("/zvsim.sock")) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    void stopServer() {
        // mServer is -1 when no server runs; the guard also keeps kill away from pid 0 and
        // negative values, which would signal process groups.
        if (mServer <= 0) {
            return;
        }
        // SIGINT asks for an orderly shutdown; the child is reaped within 15 s or else killed
        // outright below.
        kill(mServer, SIGINT);
        int status = 0;
        for (auto waited = 0ms; waited < 15s; waited += 50ms) {
            if (waitpid(mServer, &status, WNOHANG) == mServer) {
                mServer = -1;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        kill(mServer, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait reaps the child and leaves no zombie.
        waitpid(mServer, &status, 0);
        mServer = -1;
    }
    // Runs zvsim with fixed arguments chosen by the test; its exit status.
    int zvsim(const std::string& args, std::string* output = nullptr) {
        FILE* pipe = popen((std::string(ZVSIM_PATH) + " " + args + " 2>&1").c_str(), "r");
        if (pipe == nullptr) {
            return -1;
        }
        std::string text;
        char buf[512];
        for (size_t n; (n = fread(buf, 1, sizeof(buf), pipe)) > 0;) {
            text.append(buf, n);
        }
        if (output != nullptr) {
            *output = text;
        }
        const int status = pclose(pipe);
        // -1 when popen failed earlier or the child ended on a signal, otherwise its exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t mServer = -1;
};

TEST_F(ZvsimServerTest, FreshRootIsCreatedAndReusedAndTheSimulatorDrivesIt) {
    // Removing the root makes the server build the whole board tree from nothing; the paths below
    // are what it must lay down.
    std::filesystem::remove_all(mRoot);  // not even the directory exists yet
    ASSERT_TRUE(startServer());
    for (const char* path : {"/sys/class/gpio/gpio226/value", "/sys/class/gpio/gpio460/edge",
                             "/overlay/upper/lib/firmware/e2p", "/dev/mtd3", "/etc/firmware_version",
                             "/sys/kernel/debug/usb/devices", "/mnt/sda1", "/mnt/mtdblock6", "/tmp", "/dev/console"}) {
        EXPECT_TRUE(exists(path)) << path;
    }
    const std::string stick = mRoot + "/tmp/stick";
    // The stick directory lies inside the root's tmp and is created by write.
    write("/tmp/stick/notes.txt", "nothing to do");

    EXPECT_EQ(zvsim("camera unplug"), 0);
    EXPECT_EQ(zvsim("camera plug"), 0);
    EXPECT_EQ(zvsim("battery 64 3870"), 0);
    EXPECT_EQ(zvsim("key first click"), 0);
    EXPECT_EQ(zvsim("usb insert " + stick), 0);
    // usb insert copies the stick's files into the mount directory.
    EXPECT_EQ(read("/mnt/sda1/notes.txt"), "nothing to do");
    EXPECT_EQ(zvsim("usb remove"), 0);
    EXPECT_EQ(zvsim("fault getIntProperty io"), 0);
    EXPECT_EQ(zvsim("fault clear"), 0);
    EXPECT_EQ(zvsim("actions"), 0);
    // Discovery answers on the simulated LAN (loopback) with the box's identity, once the
    // server has got that far in its start-up.
    std::string answer;
    // Up to 15 probes, retried until one returns a line, because discovery may not answer before
    // the server is far enough into its start-up.
    for (int attempt = 0; attempt < 15 && answer.empty(); ++attempt) {
        // ZVDISCOVER_PATH is joined by literal concatenation, so it must be a string literal.
        FILE* probe = popen(ZVDISCOVER_PATH " 127.0.0.1 -t 1000", "r");
        ASSERT_NE(probe, nullptr);
        char line[256] = {};
        if (fgets(line, sizeof(line), probe) != nullptr) {
            answer = line;
        }
        pclose(probe);
    }
    EXPECT_NE(answer.find("kind=Vaza Redovo"), std::string::npos) << answer;
    // An unknown subcommand and a battery request missing its second value must both fail.
    EXPECT_NE(zvsim("camera explode"), 0);
    EXPECT_NE(zvsim("battery 64"), 0);

    // Written between the two starts; the second server must keep an existing file rather than
    // rewrite it.
    write("/etc/firmware_version", "v9.9.9_20990101\n");
    stopServer();
    ASSERT_TRUE(startServer());
    EXPECT_EQ(read("/etc/firmware_version"), "v9.9.9_20990101\n");  // the second start kept it
    // The restarted server still accepts simulator commands.
    EXPECT_EQ(zvsim("battery 50 3800"), 0);
}

}  // namespace
