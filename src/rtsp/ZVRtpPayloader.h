// RTP payloader of the non-H.264 streams: whole frames split into packets of at most 8192 bytes.
#pragma once

#include <gst/gst.h>

#include <string>

namespace ZVRtpPayloader {

// Largest RTP packet, header included.
constexpr unsigned kMaxPacketSize = 8192;
// Caps of the frames it takes: one delivery of the live source per buffer.
constexpr const char* kFrameCaps = "application/x-zv-frame";

// A new floating element: payload type pt, clock 90000, media "VIDEO", the given encoding name;
// the marker bit is set on the last packet of every frame.
GstElement* create(const char* name, int pt, const std::string& encodingName);

}  // namespace ZVRtpPayloader
