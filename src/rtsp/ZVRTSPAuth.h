// Request gate of the RTSP connections: decides on every request before the library handles it.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

namespace ZVRTSPAuth {

// The decision for one request: GST_RTSP_STS_OK lets the library handle it.
using RequestCheck = GstRTSPStatusCode (*)(GstRTSPContext* ctx);

// A new GstRTSPAuth (full reference) that runs `check` on every request right after its session
// is looked up and before anything is built for it (no media, no pipeline, no sensor start).
// A refusal is answered with its status, and a session the request named stays untouched by it.
GstRTSPAuth* create(RequestCheck check);

}  // namespace ZVRTSPAuth
