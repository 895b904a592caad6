// Request gate (a GstRTSPAuth subclass): the library consults its URL check before dispatching a request.
#include "rtsp/ZVRTSPAuth.h"

namespace {

struct ZvRtspAuth {
    GstRTSPAuth parent;
    ZVRTSPAuth::RequestCheck check;  // constant after creation
};

struct ZvRtspAuthClass {
    GstRTSPAuthClass parent_class;
};

GType zv_rtsp_auth_get_type();
G_DEFINE_TYPE(ZvRtspAuth, zv_rtsp_auth, GST_TYPE_RTSP_AUTH)

GstRTSPFilterResult forgetSession(GstRTSPClient*, GstRTSPSession* session, gpointer refused) {
    return session == refused ? GST_RTSP_FILTER_REMOVE : GST_RTSP_FILTER_KEEP;
}

void refuse(GstRTSPContext* ctx, GstRTSPStatusCode code) {
    // Sending clears the context's session: keep it for what follows.
    GstRTSPSession* named = ctx->session;
    gst_rtsp_message_init_response(ctx->response, code, gst_rtsp_status_as_text(code), ctx->request);
    gst_rtsp_client_send_message(ctx->client, nullptr, ctx->response);
    if (named) {
        // The library made this connection watch the session the request named. Left so, closing
        // the connection would tear that session's media down, though it belongs to someone else.
        gst_rtsp_client_session_filter(ctx->client, forgetSession, named);
    }
}

gboolean check(GstRTSPAuth* auth, GstRTSPContext* ctx, const gchar* what) {
    // Only the per-request check; the factory and transport checks have nothing to refuse here.
    if (g_strcmp0(what, GST_RTSP_AUTH_CHECK_URL) != 0 || ctx->client == nullptr || ctx->request == nullptr) {
        return TRUE;
    }
    GstRTSPStatusCode code = reinterpret_cast<ZvRtspAuth*>(auth)->check(ctx);
    if (code == GST_RTSP_STS_OK) {
        return TRUE;
    }
    refuse(ctx, code);
    return FALSE;
}

void zv_rtsp_auth_class_init(ZvRtspAuthClass* klass) { GST_RTSP_AUTH_CLASS(klass)->check = check; }

void zv_rtsp_auth_init(ZvRtspAuth* self) { self->check = nullptr; }

}  // namespace

GstRTSPAuth* ZVRTSPAuth::create(RequestCheck requestCheck) {
    auto* self = static_cast<ZvRtspAuth*>(g_object_new(zv_rtsp_auth_get_type(), nullptr));
    self->check = requestCheck;
    return GST_RTSP_AUTH(self);
}
