// The box's two key monitors and its battery thread, reporting to one sink; the reset key's long
// press also reboots the board.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "board/BatteryThread.h"
#include "board/BoardEventSink.h"
#include "board/ZVKeyMsg.h"
#include "common/PeriodClock.h"

class CwBattery;
struct CwBatteryInfo;

// start and stopBattery are called from the owner's thread. The sink is called from the key
// monitors' and the battery thread's own threads.
class BoardInputs {
public:
    using CommandRunner = std::function<int(const std::string& command)>;

    struct Dependencies {
        std::shared_ptr<PeriodClock> clock;  // paces the battery thread
        BatteryThread::Reader readBattery;   // runs on the battery thread
        CommandRunner runCommand;            // the reset key's reboot
    };

    static constexpr int kFirstKeyGpio = 226;
    static constexpr int kResetKeyGpio = 227;

    // The board's real clock and shell, reading the given gauge (it must outlive the inputs).
    static Dependencies boardDependencies(CwBattery& gauge, const CwBatteryInfo& readings);

    BoardInputs(Dependencies dependencies, std::shared_ptr<BoardEventSink> sink);
    // Stops the battery thread and ends the key monitors.
    ~BoardInputs();
    BoardInputs(const BoardInputs&) = delete;
    BoardInputs& operator=(const BoardInputs&) = delete;

    // Sets the keys up (a key whose GPIO cannot be set up is left out) and starts the battery
    // thread.
    void start();
    // Stops the battery thread at once; the key monitors keep reporting until destruction.
    void stopBattery();

private:
    void initKeys();
    void onKey(BoardKey key, const zvEVENT_S& event);

    // Constant after construction.
    const Dependencies mDeps;
    const std::shared_ptr<BoardEventSink> mSink;

    std::unique_ptr<BatteryThread> mBatteryThread;  // used by the owner's thread only

    // Last, so that they are destroyed first: their threads run the key callbacks, which use
    // the members above.
    std::unique_ptr<ZVKeyMsg> mFirstKey = std::make_unique<ZVKeyMsg>();
    std::unique_ptr<ZVKeyMsg> mResetKey = std::make_unique<ZVKeyMsg>();
};
