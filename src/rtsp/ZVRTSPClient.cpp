// RTSP connection (a GstRTSPClient subclass): request log lines, access checks, SDP adjustments.
#include "rtsp/ZVRTSPClient.h"

#include <atomic>
#include <functional>
#include <string>

#include "common/Log.h"
#include "rtsp/H264SdpParameters.h"
#include "rtsp/ZVLiveSrc.h"
#include "rtsp/ZVMediaFactory.h"
#include "rtsp/ZVRTSPAuth.h"
#include "rtsp/ZVRTSPClientManager.h"
#include "rtsp/ZVRTSPServer.h"

namespace {

constexpr unsigned kSessionTimeoutSeconds = 65;
// Largest request body accepted. The box's requests carry at most a few parameter lines; a larger
// declared Content-Length is answered 413 and the connection closed, before any of it is stored.
constexpr guint kMaxRequestBodyBytes = 4096;

struct ZvRtspClient {
    GstRTSPClient parent;
    ZVRTSPClientManager::ConnectionId connection;  // what its claims are keyed to; never reused
    int socket;     // the connection's socket, -1 until connected; for the log only
    gchar* address; // peer IPv4 address in dotted form
    // Media this connection described or set up (own references): stopped as soon as the
    // connection closes, so a following client of the same sensor never overlaps with them.
    GPtrArray* medias;
    // The access policy holding this connection's claims (own copy of the server's pointer).
    std::shared_ptr<ZVRTSPClientManager>* claims;
};

struct ZvRtspClientClass {
    GstRTSPClientClass parent_class;
};

GType zv_rtsp_client_get_type();
G_DEFINE_TYPE(ZvRtspClient, zv_rtsp_client, GST_TYPE_RTSP_CLIENT)

ZvRtspClient* self(GstRTSPClient* client) { return reinterpret_cast<ZvRtspClient*>(client); }

// The request path without its leading slash: "depth/640_400_30_y16" or ".../track1".
std::string urlTotalSuffix(const GstRTSPContext* ctx) {
    const char* path = (ctx->uri && ctx->uri->abspath) ? ctx->uri->abspath : "";
    while (*path == '/') {
        ++path;
    }
    return path;
}

// Splits the path at its last slash, as the requests' log lines show it.
void splitSuffix(const std::string& total, std::string& preSuffix, std::string& suffix) {
    size_t slash = total.rfind('/');
    preSuffix = slash == std::string::npos ? "" : total.substr(0, slash);
    suffix = slash == std::string::npos ? total : total.substr(slash + 1);
}

// The request line and its known headers, as received.
std::string requestText(const GstRTSPContext* ctx) {
    if (ctx->request == nullptr) {
        return "";
    }
    GstRTSPMethod method;
    const gchar* uri = nullptr;
    GstRTSPVersion version;
    gst_rtsp_message_parse_request(ctx->request, &method, &uri, &version);
    std::string text = std::string(gst_rtsp_method_as_text(method)) + " " + (uri ? uri : "") + " RTSP/1.0\r\n";
    for (int field = GST_RTSP_HDR_ACCEPT; field < GST_RTSP_HDR_LAST; ++field) {
        gchar* value = nullptr;
        for (gint i = 0; gst_rtsp_message_get_header(ctx->request, static_cast<GstRTSPHeaderField>(field), &value,
                                                     i) == GST_RTSP_OK; ++i) {
            text += std::string(gst_rtsp_header_as_text(static_cast<GstRTSPHeaderField>(field))) + ": " + value +
                    "\r\n";
        }
    }
    return text + "\r\n";
}

// The mount path serving the request, without its leading slash ("depth/640_400_30_y16" also for
// its ".../track1"); empty when this server serves no such path.
std::string servedPath(GstRTSPClient* client, const GstRTSPContext* ctx) {
    std::string served;
    GstRTSPMountPoints* mounts = gst_rtsp_client_get_mount_points(client);
    if (mounts == nullptr || ctx->uri == nullptr) {
        if (mounts) g_object_unref(mounts);
        return served;
    }
    gchar* path = gst_rtsp_mount_points_make_path(mounts, ctx->uri);
    gint matched = 0;
    GstRTSPMediaFactory* factory = path ? gst_rtsp_mount_points_match(mounts, path, &matched) : nullptr;
    if (factory) {
        served.assign(path, static_cast<size_t>(matched));
        served.erase(0, served.find_first_not_of('/'));
        g_object_unref(factory);
    }
    g_free(path);
    g_object_unref(mounts);
    return served;
}

// Claims only what this server serves: a path it does not serve is answered 404 by the library and
// must not claim a kind (that claim would be held for a stream the connection never gets). The kind
// is that of the served path, so a SETUP of ".../track1" claims it as its DESCRIBE does.
GstRTSPStatusCode accessCheck(GstRTSPClient* client, GstRTSPContext* ctx) {
    const std::string served = servedPath(client, ctx);
    if (served.empty()) {
        return GST_RTSP_STS_OK;
    }
    ZvRtspClient* c = self(client);
    bool allowed =
        ZVRTSPServer::specialClientAccessCheck(**c->claims, c->connection, c->socket, c->address, served.c_str());
    return allowed ? GST_RTSP_STS_OK : GST_RTSP_STS_UNAUTHORIZED;
}

void logLine(const char* method, int line, const char* owner) {
    Log::outf("\033[1;33m[%s][%d] %s::%s\033[0m\n", method, line, owner, method);
}

void logDescribe(GstRTSPContext* ctx) {
    std::string pre, suffix;
    splitSuffix(urlTotalSuffix(ctx), pre, suffix);
    logLine("handleCmd_DESCRIBE", 74, "ZVRTSPClientConnection");
    Log::outf("\033[33m[%s][%d] urlPreSuffix = %s, urlSuffix = %s, fullRequestStr = %s\033[0m\n", "handleCmd_DESCRIBE",
              75, pre.c_str(), suffix.c_str(), requestText(ctx).c_str());
}

void logSetup(GstRTSPContext* ctx) {
    std::string pre, suffix;
    splitSuffix(urlTotalSuffix(ctx), pre, suffix);
    logLine("handleCmd_SETUP", 133, "ZVRTSPClientSession");
    Log::outf("\033[33m[%s][%d] t_urlPreSuffix = %s, t_urlSuffix = %s, t_fullRequestStr = %s\033[0m\n",
              "handleCmd_SETUP", 134, pre.c_str(), suffix.c_str(), requestText(ctx).c_str());
}

constexpr const char* kSessionHostKey = "zv-session-host";

// A session id travels in clear on the Wi-Fi: only the host that opened the session may use it.
bool fromSessionHost(GstRTSPClient* client, GstRTSPContext* ctx) {
    if (ctx->session == nullptr) {
        return true;
    }
    const char* host = static_cast<const char*>(g_object_get_data(G_OBJECT(ctx->session), kSessionHostKey));
    if (host != nullptr && g_strcmp0(host, self(client)->address) == 0) {
        return true;
    }
    Log::outf("[%d] session %s belongs to %s, refused for %s\n", 148,
              gst_rtsp_session_get_sessionid(ctx->session), host ? host : "(none)", self(client)->address);
    return false;
}

// Runs on every request before the library handles it. DESCRIBE and every SETUP are checked
// here, before their media is built: building it starts the sensor that another client may be
// streaming from. A connection that already holds the kind passes again.
GstRTSPStatusCode requestCheck(GstRTSPContext* ctx) {
    GstRTSPClient* client = ctx->client;
    if (!fromSessionHost(client, ctx)) {
        return GST_RTSP_STS_UNAUTHORIZED;
    }
    switch (ctx->method) {
        case GST_RTSP_DESCRIBE:
            logDescribe(ctx);
            return accessCheck(client, ctx);
        case GST_RTSP_SETUP:
            logSetup(ctx);
            return accessCheck(client, ctx);
        default:
            return GST_RTSP_STS_OK;
    }
}

void callReporter(gpointer reporter) { (*static_cast<std::function<void()>*>(reporter))(); }
void deleteReporter(gpointer reporter) { delete static_cast<std::function<void()>*>(reporter); }

// Over TCP the connection reports each packet list it has written; the stream's source then counts
// a frame as waiting until that report and until the connection's socket has drained, so a client
// on a slow link gets the freshest frame next.
void reportSentFrames(GstRTSPSessionMedia* sessionMedia, int socket) {
    GstRTSPMedia* media = gst_rtsp_session_media_get_media(sessionMedia);
    GstElement* element = gst_rtsp_media_get_element(media);
    for (guint i = 0; i < gst_rtsp_media_n_streams(media); ++i) {
        GstRTSPStreamTransport* transport = gst_rtsp_session_media_get_transport(sessionMedia, i);
        if (transport == nullptr ||
            gst_rtsp_stream_transport_get_transport(transport)->lower_transport != GST_RTSP_LOWER_TRANS_TCP) {
            continue;
        }
        std::function<void()> reporter = ZVLiveSrc::sentReporter(element, socket);
        if (reporter) {
            gst_rtsp_stream_transport_set_message_sent(
                transport, callReporter, new std::function<void()>(std::move(reporter)), deleteReporter);
        }
    }
    gst_object_unref(element);
}

GstRTSPStatusCode prePlay(GstRTSPClient* client, GstRTSPContext* ctx) {
    logLine("handleCmd_PLAY", 109, "ZVRTSPClientSession");
    if (ctx->sessmedia != nullptr) {
        reportSentFrames(ctx->sessmedia, self(client)->socket);
    }
    return GST_RTSP_STS_OK;
}

GstRTSPStatusCode prePause(GstRTSPClient*, GstRTSPContext*) {
    logLine("handleCmd_PAUSE", 115, "ZVRTSPClientSession");
    return GST_RTSP_STS_OK;
}

GstRTSPStatusCode preTeardown(GstRTSPClient* client, GstRTSPContext* ctx) {
    logLine("handleCmd_TEARDOWN", 101, "ZVRTSPClientSession");
    // Only the torn-down stream's kind: the connection may hold another kind it still streams.
    std::string served = servedPath(client, ctx);
    ZVRTSPClientManager& manager = **self(client)->claims;
    if (served.empty()) {
        manager.releaseClient(self(client)->connection);
    } else {
        manager.releaseStream(self(client)->connection, served.c_str());
    }
    return GST_RTSP_STS_OK;
}

GstRTSPStatusCode preGetParameter(GstRTSPClient*, GstRTSPContext* ctx) {
    if (ctx->session) {
        logLine("handleCmd_GET_PARAMETER", 121, "ZVRTSPClientSession");
    } else {
        logLine("handleCmd_GET_PARAMETER", 81, "ZVRTSPClientConnection");
    }
    return GST_RTSP_STS_OK;
}

GstRTSPStatusCode preSetParameter(GstRTSPClient*, GstRTSPContext* ctx) {
    if (ctx->session) {
        logLine("handleCmd_SET_PARAMETER", 127, "ZVRTSPClientSession");
    } else {
        logLine("handleCmd_SET_PARAMETER", 87, "ZVRTSPClientConnection");
    }
    return GST_RTSP_STS_OK;
}

void sessionGone(gpointer, GObject*) {
    Log::outf("\033[1;33m[%s][%d] ZVRTSPClientSession::~ZVRTSPClientSession\033[0m\n", "~ZVRTSPClientSession", 53);
}

void newSession(GstRTSPClient* client, GstRTSPSession* session) {
    g_object_set_data_full(G_OBJECT(session), kSessionHostKey, g_strdup(self(client)->address), g_free);
    Log::outf("\033[1;33m[%s][%d] ZVRTSPClientSession::ZVRTSPClientSession\033[0m\n", "ZVRTSPClientSession", 48);
    gst_rtsp_session_set_timeout(session, kSessionTimeoutSeconds);
    g_object_weak_ref(G_OBJECT(session), sessionGone, nullptr);
}

void rememberMedia(GstRTSPClient* client, GstRTSPContext* ctx) {
    GPtrArray* medias = self(client)->medias;
    if (ctx->media && !g_ptr_array_find(medias, ctx->media, nullptr)) {
        g_ptr_array_add(medias, g_object_ref(ctx->media));
    }
}

void describeRequest(GstRTSPClient* client, GstRTSPContext* ctx) { rememberMedia(client, ctx); }

void setupRequest(GstRTSPClient* client, GstRTSPContext* ctx) { rememberMedia(client, ctx); }

void closed(GstRTSPClient* client) {
    Log::outf("\033[1;33m[%s][%d] ZVRTSPClientConnection::~ZVRTSPClientConnection\033[0m\n", "~ZVRTSPClientConnection",
              68);
    (*self(client)->claims)->releaseClient(self(client)->connection);
    // The library would stop the connection's media only when the client object goes, which may
    // come after the next client has started the same sensor.
    GPtrArray* medias = self(client)->medias;
    for (guint i = 0; i < medias->len; ++i) {
        gst_rtsp_media_unprepare(GST_RTSP_MEDIA(g_ptr_array_index(medias, i)));
    }
    g_ptr_array_set_size(medias, 0);
}

// Replaces the fmtp attribute by the subsession's exact text, right after the rtpmap.
void setFmtp(GstSDPMedia* media, const std::string& value) {
    guint rtpmapIndex = 0;
    for (guint i = gst_sdp_media_attributes_len(media); i-- > 0;) {
        const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, i);
        if (g_strcmp0(attr->key, "fmtp") == 0) {
            gst_sdp_media_remove_attribute(media, i);
        }
    }
    for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
        if (g_strcmp0(gst_sdp_media_get_attribute(media, i)->key, "rtpmap") == 0) {
            rtpmapIndex = i + 1;
        }
    }
    GstSDPAttribute attr;
    gst_sdp_attribute_set(&attr, "fmtp", value.c_str());
    gst_sdp_media_insert_attribute(media, static_cast<gint>(rtpmapIndex), &attr);
}

GstSDPMessage* createSdp(GstRTSPClient* client, GstRTSPMedia* media) {
    GstSDPMessage* sdp = GST_RTSP_CLIENT_CLASS(zv_rtsp_client_parent_class)->create_sdp(client, media);
    MediaSubsession* sub = ZVMediaFactory::subsessionOf(media);
    if (sdp == nullptr || sub == nullptr) {
        return sdp;
    }
    gst_sdp_message_set_session_name(sdp, "Session streamed by \"testOnDemandRTSPServer\"");
    gst_sdp_message_set_information(sdp, sub->streamName().c_str());
    std::string fmtp = sub->fmtpValue();
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        auto* m = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
        gst_sdp_media_add_bandwidth(m, "AS", sub->bandwidthKbps());
        if (!fmtp.empty()) {
            setFmtp(m, fmtp);
        } else if (const gchar* own = gst_sdp_media_get_attribute_val(m, "fmtp")) {
            setFmtp(m, H264SdpParameters::withProfileLevelId(own));
        }
    }
    return sdp;
}

void finalize(GObject* object) {
    g_ptr_array_unref(reinterpret_cast<ZvRtspClient*>(object)->medias);
    g_free(reinterpret_cast<ZvRtspClient*>(object)->address);
    delete reinterpret_cast<ZvRtspClient*>(object)->claims;
    G_OBJECT_CLASS(zv_rtsp_client_parent_class)->finalize(object);
}

void zv_rtsp_client_class_init(ZvRtspClientClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GstRTSPClientClass* c = GST_RTSP_CLIENT_CLASS(klass);
    c->create_sdp = createSdp;
    c->pre_play_request = prePlay;
    c->pre_pause_request = prePause;
    c->pre_teardown_request = preTeardown;
    c->pre_get_parameter_request = preGetParameter;
    c->pre_set_parameter_request = preSetParameter;
    c->new_session = newSession;
    c->closed = closed;
    c->describe_request = describeRequest;
    c->setup_request = setupRequest;
}

std::atomic<ZVRTSPClientManager::ConnectionId> sLastConnection{ZVRTSPClientManager::kNoConnection};

void zv_rtsp_client_init(ZvRtspClient* client) {
    client->connection = ++sLastConnection;
    client->socket = -1;
    client->address = g_strdup("");
    client->medias = g_ptr_array_new_with_free_func(g_object_unref);
    client->claims = nullptr;
}

}  // namespace

GstRTSPClient* ZVRTSPClient::create(GstRTSPServer* server, std::shared_ptr<ZVRTSPClientManager> claims) {
    GstRTSPClient* client = GST_RTSP_CLIENT(g_object_new(zv_rtsp_client_get_type(), nullptr));
    self(client)->claims = new std::shared_ptr<ZVRTSPClientManager>(std::move(claims));
    // Before the server hands over the connection, which takes the limit from the client.
    gst_rtsp_client_set_content_length_limit(client, kMaxRequestBodyBytes);
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server);
    gst_rtsp_client_set_session_pool(client, pool);
    g_object_unref(pool);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_client_set_mount_points(client, mounts);
    g_object_unref(mounts);
    GstRTSPAuth* gate = ZVRTSPAuth::create(requestCheck);
    gst_rtsp_client_set_auth(client, gate);
    g_object_unref(gate);
    GstRTSPThreadPool* threads = gst_rtsp_server_get_thread_pool(server);
    gst_rtsp_client_set_thread_pool(client, threads);
    g_object_unref(threads);
    return client;
}

void ZVRTSPClient::connected(GstRTSPClient* client) {
    ZvRtspClient* c = self(client);
    GstRTSPConnection* conn = gst_rtsp_client_get_connection(client);
    if (conn == nullptr) {
        return;
    }
    c->socket = g_socket_get_fd(gst_rtsp_connection_get_read_socket(conn));
    g_free(c->address);
    c->address = g_strdup(gst_rtsp_connection_get_ip(conn));
    Log::outf("\033[1;32m[%s][%d] ZVRTSPClientConnection, clientSocket = %d, clientAddr = %s\033[0m\n",
              "ZVRTSPClientConnection", 63, c->socket, c->address);
}
