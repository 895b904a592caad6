// Media factory mounted at /<stream name>: one pipeline per client, built by its subsession.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

#include <memory>

#include "rtsp/MediaSubsession.h"

namespace ZVMediaFactory {

// A new factory (full reference) for the subsession; non-shared media, stream control "track1".
GstRTSPMediaFactory* create(std::shared_ptr<MediaSubsession> subsession);

// The subsession that built this media, or nullptr for media of other factories.
MediaSubsession* subsessionOf(GstRTSPMedia* media);

}  // namespace ZVMediaFactory
