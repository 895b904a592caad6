// RTSP server of one port on gst-rtsp-server, with the box's logging and access policy.
#include "rtsp/ZVRTSPServer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include "common/Log.h"
#include "rtsp/ZVMediaFactory.h"
#include "rtsp/ZVRTSPClient.h"
#include "rtsp/ZVRTSPClientManager.h"

namespace {

constexpr int kListenBacklog = 20;
// Threads serving this port's connections, each connection on one of them. A request that waits on
// the camera (a DESCRIBE waits up to the first-frame bound) then holds up only its own connection;
// past this many connections, new ones share the existing threads.
constexpr int kConnectionThreads = 8;

struct ZvRtspServer {
    GstRTSPServer parent;
    // The owning ZVRTSPServer's policy, which outlives this object.
    const std::shared_ptr<ZVRTSPClientManager>* claims;
};

struct ZvRtspServerClass {
    GstRTSPServerClass parent_class;
};

GType zv_rtsp_server_get_type();
G_DEFINE_TYPE(ZvRtspServer, zv_rtsp_server, GST_TYPE_RTSP_SERVER)

GstRTSPClient* createClient(GstRTSPServer* server) {
    return ZVRTSPClient::create(server, *reinterpret_cast<ZvRtspServer*>(server)->claims);
}

void clientConnected(GstRTSPServer*, GstRTSPClient* client) { ZVRTSPClient::connected(client); }

void zv_rtsp_server_class_init(ZvRtspServerClass* klass) {
    GstRTSPServerClass* serverClass = GST_RTSP_SERVER_CLASS(klass);
    serverClass->create_client = createClient;
    serverClass->client_connected = clientConnected;
}

void zv_rtsp_server_init(ZvRtspServer* server) { server->claims = nullptr; }

// Session pool watch callback: drops sessions idle for longer than their time-out.
gboolean cleanupSessions(GstRTSPSessionPool* pool, gpointer) {
    gst_rtsp_session_pool_cleanup(pool);
    return G_SOURCE_CONTINUE;
}

GstRTSPFilterResult removeClient(GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }

// The first IPv4 address of an interface that is up and not loopback; 127.0.0.1 without one.
std::string boxAddress() {
    std::string address = "127.0.0.1";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return address;
    }
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET && (it->ifa_flags & IFF_UP) &&
            !(it->ifa_flags & IFF_LOOPBACK)) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof text);
            address = text;
            break;
        }
    }
    freeifaddrs(list);
    return address;
}

}  // namespace

ZVRTSPServer::ZVRTSPServer(GMainContext* context, int port, std::shared_ptr<ZVRTSPClientManager> claims)
    : mContext(g_main_context_ref(context)),
      mPort(port),
      mClaims(std::move(claims)),
      mServer(GST_RTSP_SERVER(g_object_new(zv_rtsp_server_get_type(), nullptr))) {
    reinterpret_cast<ZvRtspServer*>(mServer.get())->claims = &mClaims;
    Log::outf("\033[1;33m[%s][%d] ZVRTSPServer::ZVRTSPServer\033[0m\n", "ZVRTSPServer", 27);
}

std::unique_ptr<ZVRTSPServer> ZVRTSPServer::createNew(GMainContext* context, int port, unsigned reclamationSeconds,
                                                      std::string& error, std::shared_ptr<ZVRTSPClientManager> claims) {
    std::unique_ptr<ZVRTSPServer> server(new ZVRTSPServer(context, port, std::move(claims)));
    GstRTSPServer* gst = server->mServer.get();
    gst_rtsp_server_set_address(gst, "0.0.0.0");
    gst_rtsp_server_set_service(gst, std::to_string(port).c_str());
    gst_rtsp_server_set_backlog(gst, kListenBacklog);
    GstRTSPThreadPool* threads = gst_rtsp_server_get_thread_pool(gst);
    gst_rtsp_thread_pool_set_max_threads(threads, kConnectionThreads);
    g_object_unref(threads);
    GError* err = nullptr;
    server->mSocket = GObjectPtr<GSocket>(gst_rtsp_server_create_socket(gst, nullptr, &err));
    int fd = server->mSocket ? g_socket_get_fd(server->mSocket.get()) : -1;
    Log::outf("[%d] setUpOurSocket ourSocket = %d\n", 192, fd);
    Log::outf("\033[1;33m[%s][%d] ourSocketIPv4 = %d, ourSocketIPv6 = %d\033[0m\n", "createNew", 16, fd, -1);
    if (fd < 0) {
        error = err ? err->message : "cannot open the listening socket";
        g_clear_error(&err);
        return nullptr;
    }
    // Connections keep the kernel's autotuned send buffer. The live source takes no new frame while
    // the client's socket still holds more than a few packets, so a larger buffer adds no staleness
    // on a slow link, and on a fast one it writes a 1 MB frame in far fewer wake-ups than 51,200 bytes.
    (void)reclamationSeconds;  // sessions carry the time-out themselves (set when they are created)
    server->mListenSource = g_socket_create_source(server->mSocket.get(), G_IO_IN, nullptr);
    g_source_set_callback(server->mListenSource, G_SOURCE_FUNC(gst_rtsp_server_io_func),
                          g_object_ref(gst), g_object_unref);
    g_source_attach(server->mListenSource, context);
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(gst);
    server->mSessionWatch = gst_rtsp_session_pool_create_watch(pool);
    g_object_unref(pool);
    g_source_set_callback(server->mSessionWatch, G_SOURCE_FUNC(cleanupSessions), nullptr, nullptr);
    g_source_attach(server->mSessionWatch, context);
    return server;
}

ZVRTSPServer::~ZVRTSPServer() {
    close();
    mServer.reset();
    g_main_context_unref(mContext);
    Log::outf("\033[1;33m[%s][%d] ZVRTSPServer::~ZVRTSPServer\033[0m\n", "~ZVRTSPServer", 31);
}

void ZVRTSPServer::addServerMediaSession(std::shared_ptr<MediaSubsession> subsession) {
    std::string path = "/" + subsession->streamName();
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(mServer.get());
    gst_rtsp_mount_points_add_factory(mounts, path.c_str(), ZVMediaFactory::create(std::move(subsession)));
    g_object_unref(mounts);
}

void ZVRTSPServer::deleteServerMediaSession(const std::string& streamName) {
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(mServer.get());
    gst_rtsp_mount_points_remove_factory(mounts, ("/" + streamName).c_str());
    g_object_unref(mounts);
}

std::string ZVRTSPServer::rtspURL(const std::string& streamName) const {
    return "rtsp://" + boxAddress() + ":" + std::to_string(mPort) + "/" + streamName;
}

void ZVRTSPServer::close() {
    if (mClosed) {
        return;
    }
    mClosed = true;
    g_main_context_push_thread_default(mContext);
    for (GSource** source : {&mListenSource, &mSessionWatch}) {
        if (*source) {
            g_source_destroy(*source);
            g_source_unref(*source);
            *source = nullptr;
        }
    }
    gst_rtsp_server_client_filter(mServer.get(), removeClient, nullptr);
    while (g_main_context_iteration(mContext, FALSE)) {
    }
    g_main_context_pop_thread_default(mContext);
    mSocket.reset();
}

bool ZVRTSPServer::specialClientAccessCheck(ZVRTSPClientManager& claims, ZVRTSPClientManager::ConnectionId connection,
                                            int clientSocket, const char* clientAddress, const char* urlSuffix) {
    Log::outf("\033[1;33m[%s][%d] ZVRTSPServer::specialClientAccessCheck\033[0m\n", "specialClientAccessCheck", 140);
    Log::outf("\033[33m[%s][%d] urlSuffix = %s\033[0m\n", "specialClientAccessCheck", 141, urlSuffix);
    Log::outf("\033[33m[%s][%d] clientSocket = %d\033[0m\n", "specialClientAccessCheck", 142, clientSocket);
    Log::outf("\033[33m[%s][%d] clientAddr = %s\033[0m\n", "specialClientAccessCheck", 144, clientAddress);
    int ret = claims.checkAccess(connection, urlSuffix, clientAddress);
    Log::outf("\033[33m[%s][%d] ret = %d\033[0m\n", "specialClientAccessCheck", 146, ret);
    return ret == 0;
}

#if defined(ZV_SANITIZED)
// GLib's library constructor keeps a block LeakSanitizer cannot see the reference to; it is
// allocated once under the dynamic loader, never by this program.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
#endif
