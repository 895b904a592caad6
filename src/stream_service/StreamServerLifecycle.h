// What the camera reconnect handling and the property handler ask of the stream server: stop every
// RTSP server, rebuild them, and run such steps as one sequence.
#pragma once

#include <functional>

class StreamServerLifecycle {
public:
    virtual ~StreamServerLifecycle() = default;
    // Stops and deletes all RTSP servers; sig is only logged.
    virtual void Exit(int sig) = 0;
    // Rebuilds the RTSP servers from the camera's current sensors; false when a server could not
    // build its sessions (an SDK error), so the caller may try again.
    virtual bool restart() = 0;
    // Runs steps (which call Exit and restart) so that no other sequence, Exit or restart
    // interleaves with them.
    virtual void runSequence(const std::function<void()>& steps) { steps(); }
};
