// Live source element of every stream: pulls deliveries from a LiveFrameDriver on its streaming thread.
#pragma once

#include <gst/gst.h>

#include <cstdint>

#include "rtsp/LiveFrameDriver.h"

namespace ZVLiveSrc {

// Largest delivery: 16 MiB of payload plus the 26-byte frame header.
constexpr unsigned kMaxDeliverySize = 16777242;
// How long a started source waits for its first frame before it fails its media, so a DESCRIBE
// on a camera that starts but sends nothing is answered with an error instead of hanging.
constexpr unsigned kFirstFrameWaitMs = 5000;
// Frames that may be held downstream at once. A frame counts until its last byte is in the
// client's socket; a newer frame from the camera is dropped whole meanwhile, so a client on a slow
// link always gets the freshest frame next and the server holds no growing backlog. The sink that
// hands packets to the client keeps the last ones it handed out, so one more than the one on its way.
constexpr int kMaxFramesInFlight = 2;

// A new floating element producing buffers with the given caps. The driver is created from
// `factory` when the element starts (the media is prepared) and destroyed when it stops.
// Buffer times follow the camera timestamps, so RTP timestamps advance with the camera clock.
// The element fails to start (an error on the bus, the media refused) when the driver is not
// ready, and fails its stream when no frame comes within firstFrameWaitMs of starting.
GstElement* create(LiveFrameDriverFactory factory, const char* caps, unsigned firstFrameWaitMs = kFirstFrameWaitMs,
                   int maxFramesInFlight = kMaxFramesInFlight);

// What the sources of this process have delivered: frames, bytes copied into new memory (frame
// headers, start codes) and bytes sent from where they were (camera frames, encoder output).
struct DeliveryStats {
    uint64_t frames = 0;
    uint64_t copiedBytes = 0;
    uint64_t referencedBytes = 0;
};
DeliveryStats deliveryStats();

}  // namespace ZVLiveSrc
