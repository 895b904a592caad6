// The stream server: one RTSP server per port for the camera's stream kinds, torn down and rebuilt
// with the camera.
#pragma once

#include <glib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/PropertyHandlerFn.h"
#include "common/SensorCfg.h"
#include "camera_source/SensorGetter.h"
#include "camera_source/ZVFramedLiveSource.h"
#include "protocol/StreamKinds.h"
#include "rtsp/ZVRTSPClientManager.h"
#include "rtsp/ZVRTSPServer.h"
#include "stream_service/PropertyHandler.h"
#include "stream_service/StreamServerLifecycle.h"

class CameraDevice;
class CameraGate;

class ZVserver : public StreamServerLifecycle {
public:
    // One session a stream kind offers on the current camera.
    struct SessionPlan {
        SensorCfg cfg;
        bool h264;
    };
    // A stream kind's server log lines and start-up pause.
    struct StreamDef;

    // What the app shares with every RTSP server: the access policy and what the live sources
    // share. The app owns them and keeps them beyond this server.
    struct Services {
        std::shared_ptr<ZVRTSPClientManager> claims;
        ZVFramedLiveSource::Shared sources;
    };

    // The instance the app owns.
    static ZVserver& getInstance();

    ZVserver(CameraDevice& camera, Services services);
    // Stops servers that are still running (the app normally has stopped them with Exit).
    ~ZVserver() override;
    ZVserver(const ZVserver&) = delete;
    ZVserver& operator=(const ZVserver&) = delete;

    // Start-up: property resets, then one RTSP server per port of the sensor kinds present (with
    // the two one-second pauses). SDK errors from the property resets propagate.
    void init();
    // Rebuilds the RTSP servers from the camera's current sensors (servers still running are
    // stopped first) and waits (bounded) until they have built their sessions; false when one of
    // them could not.
    bool restart() override;
    // Stops and deletes all RTSP servers; sig is only logged. Never call it on a server thread.
    void Exit(int sig) override;
    // Runs steps under the lifecycle lock, so that no other Exit, restart or sequence interleaves.
    void runSequence(const std::function<void()>& steps) override;

    // The property handler the control server calls (from its client threads); see PropertyHandler.
    void handleNormalFunc(ZVPropertyID id, ZVPropertyDataType type, bool set, void* data, uint32_t* length,
                          uint32_t capacity, bool& ok);
    void handleNormalFuncSub(ZVPropertyID id, ZVPropertyDataType type, bool set, void* data, uint32_t* length,
                             uint32_t capacity, bool& ok);
    // handleNormalFunc bound to this instance.
    PropertyHandlerFn propertyHandlerFn();
    // Board hooks of the property handler; set before the control server starts.
    // Without an idle check of their own, the hooks ask this server's access policy.
    void setPropertyHooks(PropertyHandler::Hooks hooks);

    // Start a stream kind's server (or add the kind to the running server of its port) and log
    // its start message; always 0.
    int initDepthRtspServer();
    int initIrRtspServer();
    int initLeftIrRtspServer();
    int initRightIrRtspServer();
    int initColorRtspServer();

    // The sessions a stream kind ("color", "depth", "ir", "ir_l", "ir_r") offers on the current
    // camera, in announcement order; empty without a camera. SDK errors propagate.
    std::vector<SessionPlan> sessionPlan(const std::string& kind);
    // The URLs served now, per server slot (the kind table's serverSlot).
    std::vector<std::string> urls(int slot) const;

    // Set once discovery runs; read and cleared by the SIGINT path.
    void setDiscoverStarted(bool started) { mDiscoverStarted.store(started); }
    bool discoverStarted() const { return mDiscoverStarted.load(); }

private:
    // One port: its server, the main context and loop of its thread, the URLs it serves.
    struct Slot {
        std::shared_ptr<GMainContext> env;
        std::shared_ptr<GMainLoop> scheduler;
        std::unique_ptr<ZVRTSPServer> server;
        std::vector<std::string> urls;
        std::thread thread;
    };

    void resetProperties();
    void startRtspServers(bool pause);
    int startStream(const StreamDef& def);
    void runSlotThread(const StreamDef& def, std::shared_ptr<GMainContext> env, std::shared_ptr<GMainLoop> loop);
    void setUpStream(const StreamDef& def, GMainContext* env);
    SensorGetter sensorGetter(protocol::StreamKind kind);
    void buildSessions(const StreamDef& def, ZVRTSPServer& server);
    void addSession(const StreamDef& def, ZVRTSPServer& server, const SessionPlan& plan);
    bool slotsRunning() const;
    void stopSlotThreads();
    bool waitForSetUps(std::chrono::milliseconds timeout);
    void closeSlots();

    // Constant after construction.
    CameraDevice& mCamera;
    const Services mServices;
    // How the stream sources reach the camera; closed when this server goes.
    std::shared_ptr<CameraGate> mCameraGate;

    std::atomic<bool> mDiscoverStarted{false};
    // 1 once Exit asks the loops to end; 0 while they run. A loop that has not started yet reads
    // it before running; a running loop is quit through its context.
    std::atomic<char> mQuit{0};

    // Lock order: mLifecycleMutex before mMutex.
    // mLifecycleMutex serialises init, Exit, restart and whole sequences of them (main loop,
    // control threads, process exit), and guards the slots' env, scheduler and thread. Recursive:
    // a sequence calls Exit and restart with it held.
    mutable std::recursive_mutex mLifecycleMutex;
    // mMutex serialises the set-up of streams on the slot threads and guards the slots' server
    // and urls while those threads run.
    mutable std::mutex mMutex;
    std::array<Slot, protocol::kServerSlotCount> mSlots;
    // Stream set-ups started and not yet finished, whether one of them failed since the last
    // (re)start, and the signal of their end.
    int mPendingSetUps = 0;
    bool mSetUpFailed = false;
    std::condition_variable mSetUpDone;

    // Serves the property requests; uses this server's Exit and restart.
    PropertyHandler mProperties;
};
