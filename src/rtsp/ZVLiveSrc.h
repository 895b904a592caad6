// Live source element of every stream: pulls deliveries from a LiveFrameDriver on its streaming thread.
#pragma once

#include <gst/gst.h>

#include "rtsp/LiveFrameDriver.h"

namespace ZVLiveSrc {

// Largest delivery: 16 MiB of payload plus the 26-byte frame header.
constexpr unsigned kMaxDeliverySize = 16777242;

// A new floating element producing buffers with the given caps. The driver is created from
// `factory` when the element starts (the media is prepared) and destroyed when it stops.
// Buffer times follow the camera timestamps, so RTP timestamps advance with the camera clock.
GstElement* create(LiveFrameDriverFactory factory, const char* caps);

}  // namespace ZVLiveSrc
