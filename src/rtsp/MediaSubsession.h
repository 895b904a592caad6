// One served stream variant: what its media pipeline is built from and how its SDP is adjusted.
#pragma once

#include <gst/gst.h>

#include <string>

class MediaSubsession {
public:
    virtual ~MediaSubsession() = default;

    // The stream name: the mount path without its leading slash and the SDP session information.
    virtual std::string streamName() const = 0;
    // A new floating source element feeding one client's media; starts the sensor when it starts.
    virtual GstElement* createNewStreamSource(unsigned& estBitrate) = 0;
    // A new floating payloader element named "pay0" for that source.
    virtual GstElement* createNewRTPSink() = 0;
    // Text of the fmtp attribute value (after "a=fmtp:"), empty to keep the payloader's own.
    virtual std::string fmtpValue() const = 0;
    // The b=AS bandwidth, kbit/s.
    virtual unsigned bandwidthKbps() const = 0;
};
