// One RTSP connection: logs each request, applies the access policy and writes the stream's SDP.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

#include <memory>

#include "rtsp/ZVRTSPClientManager.h"

namespace ZVRTSPClient {

// A new client (full reference) wired to the server's session pool, mount points and thread pool,
// its claims kept by `claims`.
GstRTSPClient* create(GstRTSPServer* server, std::shared_ptr<ZVRTSPClientManager> claims);
// Records the accepted connection's socket and peer address and logs them; called once per client.
void connected(GstRTSPClient* client);

}  // namespace ZVRTSPClient
