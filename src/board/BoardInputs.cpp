// Key monitors and battery thread of the box: set-up, the reset key's reboot, the gauge reader.
#include "board/BoardInputs.h"

#include "board/CwBattery.h"
#include "board_io/ShellRunner.h"
#include "common/Log.h"
#include "common/SteadyPeriodClock.h"

namespace {
constexpr int kLongPress = 1;  // the key monitor's event kind
constexpr const char* kRebootCommand = "sync && sleep 1 && reboot";
}  // namespace

// The reader lambda holds the gauge and the info record by reference. Each call refreshes the
// gauge and then copies capacity and voltage out of the record that update just wrote, so both
// objects must outlive every battery thread built from these dependencies.
BoardInputs::Dependencies BoardInputs::boardDependencies(CwBattery& gauge, const CwBatteryInfo& readings) {
    return Dependencies{
        .clock = std::make_shared<SteadyPeriodClock>(),
        .readBattery =
            [&gauge, &readings] {
                gauge.update();
                return BatteryReading{readings.capacity, readings.voltage};
            },
        .runCommand = [](const std::string& command) { return board::ShellRunner::run(command); },
    };
}

BoardInputs::BoardInputs(Dependencies dependencies, std::shared_ptr<BoardEventSink> sink)
    : mDeps(std::move(dependencies)), mSink(std::move(sink)) {}

BoardInputs::~BoardInputs() {
    // The battery thread goes first, so it stops calling the sink before the key monitors are torn
    // down.
    stopBattery();
    // End the key threads before the members their callbacks use go away.
    mFirstKey.reset();
    mResetKey.reset();
}

void BoardInputs::start() {
    initKeys();
    mBatteryThread = std::make_unique<BatteryThread>(
        mDeps.clock, mDeps.readBattery, [sink = mSink](const BatteryReading& reading) { sink->batteryReading(reading); });
    // A failed start is only logged: the keys stay set up and start returns normally.
    if (!mBatteryThread->start()) {
        Log::line("create battery thread failed");
    }
}

void BoardInputs::stopBattery() { mBatteryThread.reset(); }

void BoardInputs::initKeys() {
    // Init returning 0 counts as success. A key whose set-up fails never gets a callback, so it
    // reports nothing.
    if (mFirstKey->Init(kFirstKeyGpio, 0, 0) == 0) {
        mFirstKey->setCallback([this](zvEVENT_S event) { onKey(BoardKey::First, event); });
    }
    if (mResetKey->Init(kResetKeyGpio, 0, 0) == 0) {
        mResetKey->setCallback([this](zvEVENT_S event) { onKey(BoardKey::Reset, event); });
    }
}

void BoardInputs::onKey(BoardKey key, const zvEVENT_S& event) {
    // Every key event reaches the sink first. Only a long press of the reset key then runs the
    // reboot command, and the command's result is ignored.
    mSink->keyEvent(key, event.kind);
    if (key == BoardKey::Reset && event.kind == kLongPress) {
        Log::line("reset key trigger,reboot...");
        mDeps.runCommand(kRebootCommand);
    }
}
