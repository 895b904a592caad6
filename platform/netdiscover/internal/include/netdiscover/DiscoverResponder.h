// The discovery responder behind the ZV_NetDiscover functions: one UDP socket on the named
// interface, served by an owned thread that answers probes through the command callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "ZVNetDiscover.h"
#include "netdiscover/DiscoverWire.h"

namespace netdiscover {

class DiscoverResponder {
public:
    // Start results.
    static constexpr int kNoInterface = -1;
    static constexpr int kAlreadyStarted = -2;
    static constexpr int kBadCallbacks = -3;
    static constexpr int kSocketError = -4;

    static DiscoverResponder& instance();
    ~DiscoverResponder();

    int start(const char* interfaceName, const ZVC_EVENET_DISCOVER_CALLBACK_S_* callbacks);
    // Stops and joins the thread; 0, or -1 when not started.
    int stop();
    void setPaused(bool paused) { mPaused.store(paused); }
    bool paused() const { return mPaused.load(); }
    // The UDP port in use while started (tests start on port 0), else 0.
    uint16_t boundPort() const { return mPort.load(); }

    // The interface a name stands for: in sim builds "br-lan" is ZV_SIM_LAN, else "lo".
    static std::string resolveInterface(const std::string& name);

private:
    DiscoverResponder() = default;
    void serve();
    void handleDatagram();
    Identity askIdentity();
    std::string askCommand(int command);

    std::mutex mLifecycle;  // serialises start and stop
    std::thread mThread;    // owned; joined by stop()
    int mSocket = -1;       // written only while the thread is not running
    int mWake = -1;         // eventfd that ends the thread's poll
    int mIfIndex = 0;
    ZVC_DISCOVER_CALLBACK_FN mCommand = nullptr;
    void* mContext = nullptr;
    std::atomic<bool> mPaused{false};
    std::atomic<uint16_t> mPort{0};
};

}  // namespace netdiscover
