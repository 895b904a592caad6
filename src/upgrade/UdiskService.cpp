// The USB-storage service: watches for a USB stick being bound and acts on its files (aging
// test, system or full board package).
#include "upgrade/UdiskService.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <system_error>

#include "board_io/BoardRoot.h"
#include "board_io/ShellRunner.h"
#include "board/ZVWifiDeviceParam.h"
#include "common/Log.h"
#include "upgrade/AgingTestFile.h"
#include "upgrade/BoardConsole.h"
#include "upgrade/SteadyWaitTimer.h"
#include "upgrade/UeventMessage.h"

namespace {

constexpr const char* kMountPoint = "/mnt/sda1/";
constexpr const char* kVersionFile = "/etc/firmware_version";
// Equals StickFileName::kVersionLength, so versionDiffers compares all of the version that was
// read.
constexpr size_t kVersionBytes = 6;
// Waited once before acting on a bound stick, and again before a system package.
constexpr auto kSettleTime = std::chrono::seconds(3);
// Bounds how long epoll_wait blocks, so mLoop is checked again at least once a second.
constexpr int kEpollTimeoutMs = 1000;
// One event each for the uevent socket and the wake eventfd.
constexpr int kMaxEvents = 2;
constexpr size_t kMessageBytes = 4096;

}  // namespace

UdiskService::Dependencies UdiskService::boardDependencies(AppHooks app) {
    Dependencies deps;
    deps.app = std::move(app);
    deps.uevents = board::UeventSource::create();
    deps.shell = [](const std::string& command) { return board::ShellRunner::run(command); };
    deps.timer = std::make_unique<SteadyWaitTimer>();
    deps.console = BoardConsole::write;
    return deps;
}

// mAging is built from mConsole, mApp's hooks and *mTimer, so these must be initialized before it.
UdiskService::UdiskService(Dependencies deps)
    : mApp(std::move(deps.app)),
      mTimer(std::move(deps.timer)),
      mConsole(std::move(deps.console)),
      mInstaller(std::move(deps.shell)),
      mUevents(std::move(deps.uevents)),
      mWake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      mAging({.console = mConsole,
              .setAgingTestRunning = mApp.setAgingTestRunning,
              .setLedState = mApp.setLedState,
              .powerOff = mApp.powerOff},
             *mTimer) {}

UdiskService::~UdiskService() {
    quietStop();
}

void UdiskService::print(const char* format, ...) {
    // Room for a 255-byte name printed with every byte escaped (four characters each).
    char message[2048];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 2047 characters and still ends in NUL.
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    mConsole(message);
}

std::string UdiskService::readFirmwareVersion() {
    // fclose closes the file on every return.
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(board::BoardRoot::path(kVersionFile).c_str(), "r"), fclose);
    if (!file) {
        Log::sysError("fopen error!\n");
        return {};
    }
    std::array<char, kVersionBytes> buf{};
    // Reads at most 6 bytes. A shorter file gives a shorter version, and an empty one an empty
    // version, which start() then does not print.
    const size_t n = fread(buf.data(), 1, buf.size(), file.get());
    return std::string(buf.data(), n);
}

std::string UdiskService::firmwareVersion() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFirmwareVersion;
}

int UdiskService::start() {
    const std::string version = readFirmwareVersion();
    if (!version.empty()) {
        print("***System Firmware Version: %s***\n", version.c_str());
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Stored even when empty; versionDiffers then treats every package with a version as new.
        mFirmwareVersion = version;
    }
    print("***Udisk Service Start, Version:%s***\n", version.c_str());
    return beginHotplugMonitor();
}

int UdiskService::beginHotplugMonitor() {
    const char* failure = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A running or unjoined thread counts as started. The message is printed, but the call
        // returns 0.
        if (mStarted || mThread.joinable()) {
            failure = "[hotplug] begin_hotplug_monitor had start.\n";
        } else if (mStopping) {
            // After quietStop the service never starts again, and this returns -1 without
            // printing.
            return -1;  // stopped for good
        } else if (!mUevents || !mWake.valid() || !mUevents->open()) {
            // Opened here rather than on the new thread, so that a stick bound right after
            // start-up is already heard.
            failure = "[hotplug_core] create_uevent_socket fail.\n";
        } else {
            failure = launchHotplugThread();
        }
    }
    if (failure != nullptr) {
        print("%s", failure);
        // mStarted is true only in the already-started case, which therefore returns 0.
        return mStarted ? 0 : -1;
    }
    return 0;
}

const char* UdiskService::launchHotplugThread() {
    // Called with mMutex held. mLoop is set before the thread exists, so its first check sees
    // true.
    mStarted = true;
    mLoop = true;
    try {
        mThread = std::thread(&UdiskService::hotplugThreadLoop, this);
        pthread_setname_np(mThread.native_handle(), "UdiskHotplug");
    } catch (const std::system_error&) {
        mStarted = false;
        mLoop = false;
        mUevents->close();
        return "[hotplug] pthread_create hotplug_thread_loop fail.\n";
    }
    return nullptr;
}

void UdiskService::hotplugThreadLoop() {
    board::UniqueFd epoll(epoll_create1(EPOLL_CLOEXEC));
    epoll_event in{};
    in.events = EPOLLIN;
    in.data.fd = mUevents->fd();
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = mWake.get();
    if (!epoll.valid() || epoll_ctl(epoll.get(), EPOLL_CTL_ADD, in.data.fd, &in) != 0 ||
        epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wake.data.fd, &wake) != 0) {
        print("[hotplug_core] epoll set-up fail.\n");
        // Without epoll the loop is skipped and the socket is closed at once.
        mLoop = false;
    }
    while (mLoop) {
        std::array<epoll_event, kMaxEvents> events;
        // A timeout or an error returns 0 or -1, and the loop simply checks mLoop again.
        const int n = epoll_wait(epoll.get(), events.data(), kMaxEvents, kEpollTimeoutMs);
        for (int i = 0; i < n && mLoop; ++i) {
            const epoll_event& event = events[static_cast<size_t>(i)];
            // Only the uevent socket is read. The wake fd only ends the wait, and mLoop, cleared
            // by quietStop, ends the loop.
            if (event.data.fd == in.data.fd && (event.events & EPOLLIN)) {
                receiveOne();
            }
        }
    }
    // Also reached after an epoll set-up failure.
    mStarted = false;
    mUevents->close();
}

void UdiskService::receiveOne() {
    std::array<char, kMessageBytes> message;
    const ssize_t n = mUevents->receive(message.data(), message.size());
    // One receive is one message; every event other than a USB storage bind is dropped.
    if (n > 0 && UeventMessage::isUsbStorageBind(message.data(), static_cast<size_t>(n))) {
        onStorageBound();
    }
}

// Runs on the hotplug thread, so no other uevent is received during the settle wait, an aging
// start or a package install.
void UdiskService::onStorageBound() {
    print("\n***Find USB storage devices***\n");
    // The system mounts the stick's partition meanwhile.
    if (!mTimer->waitFor(kSettleTime, mStopping)) {
        return;
    }
    // An aging-test file takes precedence; packages on the same stick are then not looked at.
    if (matchFile(StickFileName::Kind::AgingTest)) {
        runAgingTest();
        return;
    }
    if (!upgradeFrom(StickFileName::Kind::SystemPackage)) {
        upgradeFrom(StickFileName::Kind::FullPackage);
    }
}

void UdiskService::runAgingTest() {
    const int calibrated = readWifiCorrectionFlag();
    print("[AGING_TEST] readWifiCorrectionFlag = %d\n", calibrated);
    // Only a zero flag refuses the test.
    if (calibrated == 0) {
        print("[AGING_TEST] Enter AGING_TEST mode fail, WifiCorrectionFlag error!!!\n");
        return;
    }
    print("[AGING_TEST] Enter AGING_TEST mode!!!\n");
    const std::string file = std::string(kMountPoint) + std::string(StickFileName::kAgingTestName);
    // An unreadable, garbled, zero or out-of-range time gets the default: never an endless test,
    // never the time of an earlier stick.
    int seconds = AgingTestFile::readSeconds(board::BoardRoot::path(file));
    // readSeconds gives 0 in every case the comment above lists.
    if (seconds == 0) {
        seconds = AgingTestFile::kDefaultSeconds;
        print("***read_aging_time error, use default config***\n");
    }
    print("***aging_time: %d***\n", seconds);
    mAging.start(seconds);
}

bool UdiskService::upgradeFrom(StickFileName::Kind kind) {
    const std::optional<std::string> name = matchFile(kind);
    // Returns false when there is no such package or its version is the same, so onStorageBound
    // goes on to the full package. Example: firmware 123456 and VI_Vuvi_Quilla_sys_123456.bin
    // compare equal.
    if (!name || !StickFileName::versionDiffers(StickFileName::packageVersion(*name), firmwareVersion())) {
        return false;
    }
    const bool system = kind == StickFileName::Kind::SystemPackage;
    mApp.setLedState(LedState::PairSteady);
    // Only a system package waits a second settle time. A cancelled wait still returns true, so no
    // full package follows.
    if (system && !mTimer->waitFor(kSettleTime, mStopping)) {
        return true;
    }
    print(system ? "[SYSUPGRADE] Satisfy upgrade conditions\n" : "[ALLUPGRADE] Satisfy upgrade conditions\n");
    // install refuses unsafe names and incomplete copies before anything is run.
    if (mInstaller.install(kind, *name) != PackageInstaller::Result::Installed) {
        print("[UPGRADE] copy of %s to /tmp/ incomplete, nothing installed\n",
              StickFileName::printable(*name).c_str());
        // Returns true even on failure, because a found package of another version ends the
        // search.
        return true;
    }
    mApp.setLedState(LedState::PairSteady);
    return true;
}

std::optional<std::string> UdiskService::matchFile(StickFileName::Kind kind) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(board::BoardRoot::path(kMountPoint).c_str()), closedir);
    if (!dir) {
        return std::nullopt;
    }
    // The first matching entry in readdir order wins, and that order is not sorted.
    for (const dirent* entry = readdir(dir.get()); entry != nullptr; entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        // Every entry is printed escaped, whether it matches or not.
        print("d_name: %s\n", StickFileName::printable(name).c_str());
        if (!StickFileName::matches(name, kind)) {
            continue;
        }
        // Package names end up in paths and commands; anything but plain names is left alone.
        if (kind != StickFileName::Kind::AgingTest && !StickFileName::isSafe(name)) {
            print("[hotplug] ignore %s: not a plain file name\n", StickFileName::printable(name).c_str());
            continue;
        }
        // The aging-test name is matched by prefix, so any name starting with it is taken as is.
        announceMatch(kind, name);
        return name;
    }
    return std::nullopt;
}

// Package names are plain by now (see matchFile); the aging-test name only starts plain.
void UdiskService::announceMatch(StickFileName::Kind kind, const std::string& name) {
    const std::string shown = StickFileName::printable(name);
    switch (kind) {
        case StickFileName::Kind::AgingTest:
            print("match_file[AGING_TEST_NAME] find %s\n", shown.c_str());
            return;
        case StickFileName::Kind::SystemPackage:
            print("match_upgrade_file[SYSUPGRADE_NAME] find %s\n", shown.c_str());
            break;
        case StickFileName::Kind::FullPackage:
            print("match_upgrade_file[ALLUPGRADE_NAME] find %s\n", shown.c_str());
            break;
    }
    print("upgrade_package_version: %s\n", StickFileName::printable(StickFileName::packageVersion(name)).c_str());
}

void UdiskService::quietStop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The thread is moved out under the lock, so a second call, as from stop() and then the
        // destructor, finds nothing to join.
        thread = std::move(mThread);
        // mStopping stays set for good: it cancels timer waits and keeps beginHotplugMonitor from
        // starting again.
        mStopping = true;
        mLoop = false;
    }
    // Cuts short a settle wait; mStopping was already set under mMutex.
    mTimer->wake();
    // The eventfd write ends a blocking epoll_wait before its one-second timeout.
    if (mWake.valid()) {
        const uint64_t one = 1;
        (void)!::write(mWake.get(), &one, sizeof(one));
    }
    if (thread.joinable()) {
        // Joined without mMutex, which the thread itself takes in firmwareVersion.
        thread.join();
    }
    // Comes after the join, so no aging test is started after the close.
    mAging.close();
}

int UdiskService::stop() {
    bool wasRunning = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        wasRunning = mThread.joinable();
    }
    if (!wasRunning) {
        print("[hotplug] begin_hotplug_monitor had not start.\n");
    }
    quietStop();
    // Returns -1 when no thread was running, but the service is stopped either way.
    return wasRunning ? 0 : -1;
}

std::unique_ptr<UdiskService> UdiskServiceStart(UdiskService::AppHooks app) {
    auto service = std::make_unique<UdiskService>(UdiskService::boardDependencies(std::move(app)));
    // start()'s result is not checked; the service is returned even when the monitor did not
    // start.
    service->start();
    return service;
}
