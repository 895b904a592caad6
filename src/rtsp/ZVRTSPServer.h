// RTSP server of one port: IPv4 listener on its own main context, mounts one media factory per stream.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

#include <memory>
#include <string>

#include "rtsp/GObjectPtr.h"
#include "rtsp/MediaSubsession.h"
#include "rtsp/ZVRTSPClientManager.h"

class ZVRTSPServer {
public:
    // Listens on 0.0.0.0:port, served by `context` (the server keeps a reference); its clients
    // claim streams in `claims`. Returns nothing when the port cannot be bound; `error` then holds
    // the reason.
    static std::unique_ptr<ZVRTSPServer> createNew(GMainContext* context, int port, unsigned reclamationSeconds,
                                                   std::string& error, std::shared_ptr<ZVRTSPClientManager> claims);
    ~ZVRTSPServer();
    ZVRTSPServer(const ZVRTSPServer&) = delete;
    ZVRTSPServer& operator=(const ZVRTSPServer&) = delete;

    // Mounts the subsession's stream at /<stream name>; thread-safe.
    void addServerMediaSession(std::shared_ptr<MediaSubsession> subsession);
    // Unmounts a stream; clients already playing it keep their media until they go.
    void deleteServerMediaSession(const std::string& streamName);
    // rtsp://<box IPv4 address>:<port>/<stream name>
    std::string rtspURL(const std::string& streamName) const;
    int port() const { return mPort; }

    // Closes every client (their media stop) and the listener. Call only while no thread runs the
    // context: it runs the context itself to finish the clean-up.
    void close();

    // The access policy hook, with its log lines: true to allow. The socket is only logged; claims
    // belong to the connection.
    static bool specialClientAccessCheck(ZVRTSPClientManager& claims, ZVRTSPClientManager::ConnectionId connection,
                                         int clientSocket, const char* clientAddress, const char* urlSuffix);

private:
    ZVRTSPServer(GMainContext* context, int port, std::shared_ptr<ZVRTSPClientManager> claims);

    GMainContext* mContext;  // own reference
    int mPort;
    // Handed to every client; the GStreamer server points at it.
    std::shared_ptr<ZVRTSPClientManager> mClaims;
    GObjectPtr<GstRTSPServer> mServer;
    GObjectPtr<GSocket> mSocket;
    GSource* mListenSource = nullptr;   // attached to mContext; owned reference
    GSource* mSessionWatch = nullptr;   // expires idle sessions; owned reference
    bool mClosed = false;
};
