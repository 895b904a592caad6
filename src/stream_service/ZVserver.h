// The stream server: one RTSP server per camera stream kind, torn down and rebuilt with the camera.
#pragma once

#include <glib.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtsp/ZVRTSPServer.h"

class TcpServer;

class ZVserver {
public:
    // The one instance; its destruction at process exit runs Exit(0).
    static ZVserver& getInstance();
    ~ZVserver();
    ZVserver(const ZVserver&) = delete;
    ZVserver& operator=(const ZVserver&) = delete;

    // Start-up: property resets, one RTSP server thread per sensor kind present (with the two
    // one-second pauses), then the control and high-frequency servers. SDK errors from the
    // property resets propagate.
    void init();
    // Rebuilds the RTSP servers from the camera's current sensors after an Exit.
    void restart();
    // Stops and deletes all RTSP servers; sig is only logged. Never call it on a server thread.
    void Exit(int sig);

    // Start one server thread each and log its start message; always 0.
    int initDepthRtspServer();
    int initIrRtspServer();
    int initLeftIrRtspServer();
    int initRightIrRtspServer();
    int initColorRtspServer();

    // Thread bodies: build the slot's server and sessions, then run its loop until mQuit.
    void depthRtspThread();
    void irRtspThread();
    void leftIrRtspThread();
    void rightIrRtspThread();
    void colorRtspThread();

    // Set once discovery runs; read and cleared by the SIGINT path.
    std::atomic<bool> mDiscoverStarted{false};
    // 1 asks every server loop to end (checked every 10 ms); 0 while they run.
    std::atomic<char> mQuit{0};
    // Per slot (0 color, 1 depth, 2 IR and left IR, 3 right IR): server, main context, loop.
    std::array<std::unique_ptr<ZVRTSPServer>, 4> mServer;
    std::array<std::shared_ptr<GMainContext>, 4> mEnv;
    std::array<std::shared_ptr<GMainLoop>, 4> mScheduler;
    // Slot -> URLs of the sessions added to its server, in order. Guarded by mMutex while threads set up.
    std::map<int, std::vector<std::string>> mUrlMap;
    std::shared_ptr<std::thread> mDepthThread, mIrThread, mLeftIrThread, mRightIrThread, mColorThread;
    TcpServer* mTcpServer = nullptr;
    // Serialises the set-up phase of the server threads.
    std::mutex mMutex;

    // What differs between the five server threads.
    struct StreamDef;

private:
    ZVserver();
    void resetProperties();
    void startRtspServers(bool pause);
    int startThread(std::shared_ptr<std::thread>& field, void (ZVserver::*body)(), const char* message);
    void runServerThread(const StreamDef& def);
    void setUpSlot(const StreamDef& def, GMainContext* context);
    void buildSessions(const StreamDef& def, ZVRTSPServer& server);
    void addSession(const StreamDef& def, ZVRTSPServer& server, const std::string& format, const std::string& codec,
                    uint32_t width, uint32_t height, uint32_t fps);
    void closeSlots();

    // Serialises init, Exit and restart, which run from the main loop, control threads and exit.
    std::mutex mLifecycleMutex;
};
