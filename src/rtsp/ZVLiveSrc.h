// Live source element of every stream: pulls deliveries from a LiveFrameDriver on its streaming thread.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <functional>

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
// Over a connection that reports each packet list it has written (TCP), a frame counts as waiting
// until that report instead, which the sink's kept packets do not delay: then one frame waits.
constexpr int kMaxUnsentFrames = 1;
// Unacknowledged bytes the client's socket may hold when the next frame is taken from the camera:
// a link whose queue is full gets no new frame until it has nearly drained. Enough to cover the
// bytes in flight on a Wi-Fi link (40 Mbit/s at 10 ms round trip) and about 13 ms of sending at
// 40 Mbit/s, so the link does not stand idle until the next camera frame while a frame waits.
constexpr int kMaxQueuedBytes = 65536;
// A connection that has reported nothing for this long while a frame waits is counted by memories
// again, so a report that never comes cannot stop the stream.
constexpr unsigned kSentReportStallMs = 2000;

// A new floating element producing buffers with the given caps. The driver is created from
// `factory` when the element starts (the media is prepared) and destroyed when it stops.
// Buffer times follow the camera timestamps, so RTP timestamps advance with the camera clock.
// The element fails to start (an error on the bus, the media refused) when the driver is not
// ready, and fails its stream when no frame comes within firstFrameWaitMs of starting.
GstElement* create(LiveFrameDriverFactory factory, const char* caps, unsigned firstFrameWaitMs = kFirstFrameWaitMs,
                   int maxFramesInFlight = kMaxFramesInFlight);

// From now on, frames of the live source inside `mediaElement` count as waiting until reported
// sent and, when `socket` is the client's connection, until that socket holds at most
// kMaxQueuedBytes not yet acknowledged: call the returned function once for each packet list the
// connection has written. Empty when the element holds no live source.
std::function<void()> sentReporter(GstElement* mediaElement, int socket = -1);

// What the sources of this process have delivered: frames, bytes copied into new memory (frame
// headers, start codes) and bytes sent from where they were (camera frames, encoder output).
struct DeliveryStats {
    uint64_t frames = 0;
    uint64_t copiedBytes = 0;
    uint64_t referencedBytes = 0;
};
DeliveryStats deliveryStats();

}  // namespace ZVLiveSrc
