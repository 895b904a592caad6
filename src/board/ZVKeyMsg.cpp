// Key monitor: sysfs set-up, the sampling thread and event delivery.
#include "board/ZVKeyMsg.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>

#include "board/KeyClassifier.h"
#include "board/SysfsGpio.h"
#include "common/Log.h"
#include "common/PeriodTicker.h"

using board_periph::KeyClassifier;
using board_periph::SysfsGpio;

namespace {

constexpr auto kSamplePeriod = std::chrono::milliseconds(10);

// Whole milliseconds of the raw monotonic clock, which NTP slewing does not bend.
int64_t monotonicRawMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

ZVKeyMsg::~ZVKeyMsg() {
    Log::outf("[%d] ZVKeyMsg::~ZVKeyMsg enter!\n", 27);
    mRunning = false;
    if (mPollThread.joinable()) {
        Log::outf("[%d]key begin to join thread!\n", 31);
        mPollThread.join();
    }
}

int ZVKeyMsg::Init(int gpio, int /*unused*/, int /*mode*/) {
    if (mPollThread.joinable()) {
        return -1;  // already watching a key
    }
    if (SysfsGpio::exportPin(gpio) != 0) {
        Log::outf("[%d]Gpio Export failed! GPIO NO = %d\n", 41, gpio);
        return -1;
    }
    if (SysfsGpio::writeAttribute(gpio, "direction", "in") != 0 ||
        SysfsGpio::writeAttribute(gpio, "active_low", "0") != 0) {
        return -1;
    }
    std::string valuePath = SysfsGpio::directory(gpio) + "/value";
    mValueFd.reset(::open(valuePath.c_str(), O_RDONLY));
    if (!mValueFd.valid()) {
        Log::sysError("open error");
        Log::outf("[%d] file_path = %s\n", 53, valuePath.c_str());
        return -1;
    }
    if (SysfsGpio::writeAttribute(gpio, "edge", "none") != 0) {
        mValueFd.reset();
        return -1;
    }
    mRunning = true;
    mPollThread = std::thread(&ZVKeyMsg::pollLoop, this);
    // Named so that top -H and perf tell the two keys' samplers apart.
    pthread_setname_np(mPollThread.native_handle(), ("KeyGpio" + std::to_string(gpio)).c_str());
    Log::outf("[%d]ZVKeyMsg Init !\n", 62);
    return 0;
}

void ZVKeyMsg::setCallback(Callback callback) {
    std::lock_guard<std::mutex> lock(mCallbackMutex);
    mCallback = std::move(callback);
}

bool ZVKeyMsg::readPressed() {
    if (!mValueFd.valid()) {
        return false;
    }
    // One positioned read instead of a seek and a read: the same bytes, one system call fewer per
    // sample. A file that cannot seek (no sysfs attribute is one) still fails as a failed seek did.
    char c = 0;
    const ssize_t got = ::pread(mValueFd.get(), &c, 1, 0);
    if (got < 0 && errno == ESPIPE) {
        Log::sysError("lseek error");
        return false;
    }
    if (got != 1) {
        Log::sysError("read error");
        return false;
    }
    return c == '0';  // the line is active low
}

void ZVKeyMsg::report(int kind) {
    zvEVENT_S event{};
    event.kind = kind;
    Callback callback;
    {
        std::lock_guard<std::mutex> lock(mCallbackMutex);
        callback = mCallback;
    }
    if (callback) {
        callback(event);
    }
}

void ZVKeyMsg::pollLoop() {
    KeyClassifier classifier;
    const PeriodTicker ticker(kSamplePeriod);
    while (mRunning) {
        KeyClassifier::Step step = classifier.sample(readPressed(), monotonicRawMs());
        if (step.clickAdded) {
            Log::outf("key short add 1...\n");
        }
        if (step.unsupported) {
            Log::outf("Not support key click\n");
        }
        if (step.event >= 0) {
            report(step.event);
            if (step.event == KeyClassifier::kLongPress) {
                Log::outf("key long callback\n");
            }
        }
        ticker.sleep();
    }
    Log::outf("[%d]Gpio Interrupt Thread Finish!\n", 112);
}
