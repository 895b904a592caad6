// The status LEDs, the power-off line and the auxiliary outputs.
#include "board/GpioOpt.h"

#include <pthread.h>

#include "board_io/BoardRoot.h"
#include "board_io/ShellRunner.h"
#include "board/SysfsGpio.h"
#include "common/InstanceSlot.h"
#include "common/Log.h"

using board_periph::SysfsGpio;

namespace {

// The order matches LED types 0, 1 and 2 of setLed; type 3 lights the first two.
constexpr int kLedGpios[] = {442, 441, 443};
constexpr int kPowerOffGpio = 418;
constexpr int kAuxGpioA = 458;
constexpr int kAuxGpioB = 460;
constexpr auto kLedPeriod = std::chrono::milliseconds(300);

struct LedDisplay {
    int type;      // iLedType, -1 for "all off"
    bool blinking;
};

// The display of a state code; false for codes that have none.
bool displayOf(int code, LedDisplay& display) {
    switch (static_cast<LedState>(code)) {
        case LedState::AllOff: display = {-1, false}; return true;
        case LedState::FirstSteady: display = {0, false}; return true;
        case LedState::SecondSteady: display = {1, false}; return true;
        case LedState::ThirdSteady: display = {2, false}; return true;
        case LedState::PairSteady: display = {3, false}; return true;
        case LedState::PairBlinking: display = {3, true}; return true;
        case LedState::SecondBlinking: display = {1, true}; return true;
        case LedState::ThirdBlinking: display = {2, true}; return true;
        default: return false;
    }
}

}  // namespace

GpioOpt& GpioOpt::getInstance() { return InstanceSlot<GpioOpt>::get(); }

// By default powerOff waits 5 s after raising the line; tests replace this wait through
// setPowerOffWait.
GpioOpt::GpioOpt() : mPowerOffWait([] { std::this_thread::sleep_for(std::chrono::seconds(5)); }) {}

GpioOpt::~GpioOpt() {
    Log::outf("[%d] GpioOpt::~GpioOpt enter!\n", 38);
    stop();
}

void GpioOpt::stop() {
    {
        // mRunning is cleared under the wake mutex before the notify, so the LED thread cannot
        // miss the wake between its check and its wait. The joinable check makes a second stop a
        // no-op.
        std::lock_guard<std::mutex> lock(mWakeMutex);
        mRunning = false;
    }
    mWake.notify_all();
    if (mLedThread.joinable()) {
        Log::outf("[%d] begin to join thread!\n", 43);
        mLedThread.join();
    }
}

int GpioOpt::Init() {
    for (int gpio : kLedGpios) {
        setGpioValue(gpio, 0);
    }
    if (!mLedThread.joinable()) {  // a second Init must not start a second thread
        // Set before the thread starts, so its first loop check sees true.
        mRunning = true;
        mLedThread = std::thread(&GpioOpt::ledThreadLoop, this);
        pthread_setname_np(mLedThread.native_handle(), "LedThread");
    }
    setLedState(LedState::ThirdBlinking);
    Log::outf("[%d]GpioOpt Init !\n", 61);
    return 0;
}

int GpioOpt::setLedState(LedState state) {
    std::lock_guard<std::mutex> lock(mMutex);
    // While the override holds the display, every state is refused. Only setLedStateLocked with
    // AllOff clears mBusy.
    if (mBusy) {
        Log::outf("Error: LED busy...\n");
        return -1;
    }
    mLedState = ledCode(state);
    return 0;
}

void GpioOpt::setLedStateLocked(LedState state) {
    std::lock_guard<std::mutex> lock(mMutex);
    mBusy = (state != LedState::AllOff);
    mLedState = ledCode(state);
}

void GpioOpt::showState(int code, int toggle) {
    LedDisplay display{};
    if (!displayOf(code, display)) {
        Log::outf("Not led stats!!!\n");
        return;
    }
    if (display.type < 0) {
        setLed(0, 0);
        setLed(1, 0);
        setLed(2, 0);
        return;
    }
    // Steady codes always pass 1. Blinking codes pass the thread's toggle, which flips each 300 ms
    // round, giving 300 ms on and 300 ms off.
    setLed(display.type, display.blinking ? toggle : 1);
}

void GpioOpt::ledThreadLoop() {
    int toggle = 0;
    std::unique_lock<std::mutex> lock(mWakeMutex);
    while (mRunning) {
        // Drawing runs with the wake mutex released, so the sysfs writes do not hold up stop. The
        // predicate wait returns early once mRunning is false.
        lock.unlock();
        showState(mLedState.load(), toggle);
        lock.lock();
        mWake.wait_for(lock, kLedPeriod, [this] { return !mRunning; });
        toggle ^= 1;
    }
    lock.unlock();
    // The state set last before stopping (the exit's state, say) stays on the LEDs.
    showState(mLedState.load(), 1);
}

int GpioOpt::setLed(int iLedType, int on) {
    // All three LEDs are cleared on every call, so only one type's LEDs can be lit at a time, and
    // an on value other than 1 just leaves them all off.
    for (int gpio : kLedGpios) {
        setGpioValue(gpio, 0);
    }
    if (on != 1) {
        return 0;
    }
    switch (iLedType) {
        case 0: setGpioValue(442, 1); return 0;
        case 1: setGpioValue(441, 1); return 0;
        case 2: setGpioValue(443, 1); return 0;
        case 3:
            setGpioValue(442, 1);
            setGpioValue(441, 1);
            return 0;
        default:
            Log::outf("[%d] iLedType error! iLedType = %d\n", 131, iLedType);
            return -1;
    }
}

int GpioOpt::setGpioValue(int iGpioNumber, int ivalue) {
    // Every write exports the pin (a no-op when its directory exists) and sets direction and
    // active_low before the value, so pins need no earlier set-up. The first failing step ends the
    // call.
    if (SysfsGpio::exportPin(iGpioNumber) != 0) {
        Log::outf("[%d]Gpio Export failed! GPIO NO = %d\n", 138, iGpioNumber);
        return -1;
    }
    if (SysfsGpio::writeAttribute(iGpioNumber, "direction", "out") != 0 ||
        SysfsGpio::writeAttribute(iGpioNumber, "active_low", "0") != 0 ||
        SysfsGpio::writeAttribute(iGpioNumber, "value", std::to_string(ivalue)) != 0) {
        return -1;
    }
    return 0;
}

void GpioOpt::powerOff() {
    // The file systems are synced before the power-off line is raised.
    board::ShellRunner::run("sync && sleep 1");
    setGpioValue(kPowerOffGpio, 1);
    mPowerOffWait();
}

int GpioOpt::setAuxOutputs(bool enable) {
    int value = enable ? 0 : 1;
    // Both outputs are always written. Because each result is 0 or -1, the bitwise OR is -1 when
    // either write fails. An enable of true drives the pins to 0.
    return setGpioValue(kAuxGpioA, value) | setGpioValue(kAuxGpioB, value);
}
