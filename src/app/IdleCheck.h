// Powers the box off after about 16 minutes without a control client or a running aging test.
#pragma once

#include <cstdint>
#include <functional>

class IdleCheck {
public:
    struct Hooks {
        std::function<int64_t()> nowSeconds;        // current time in whole seconds
        std::function<int()> clientCount;           // connected control clients
        std::function<int32_t()> agingTestRunning;  // non-zero while the aging test runs
        std::function<void()> powerOff;             // blocks while the board powers down
    };

    explicit IdleCheck(Hooks hooks);

    // One check per supervision-loop turn: counts idle checks every 11 s and powers off from the
    // 90th consecutive one on (on every turn, since power may take a while to go).
    void run();

    int64_t lastCheck() const { return mLastCheck; }
    int32_t readySleep() const { return mReadySleep; }

private:
    bool isIdle();

    Hooks mHooks;
    int64_t mLastCheck = 0;
    int32_t mReadySleep = 0;
};
