// What the camera reconnect handling asks of the stream server: stop every RTSP server, rebuild them.
#pragma once

class StreamServerLifecycle {
public:
    virtual ~StreamServerLifecycle() = default;
    // Stops and deletes all RTSP servers; sig is only logged.
    virtual void Exit(int sig) = 0;
    // Rebuilds the RTSP servers from the camera's current sensors; false when a server could not
    // build its sessions (an SDK error), so the caller may try again.
    virtual bool restart() = 0;
};
