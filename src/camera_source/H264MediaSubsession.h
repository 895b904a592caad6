// Subsession of the color H.264 stream: live source, NAL framing, rtph264pay.
#pragma once

#include <memory>
#include <string>

#include "rtsp/LiveFrameDriver.h"
#include "rtsp/MediaSubsession.h"
#include "camera_source/SensorGetter.h"
#include "common/SensorCfg.h"
#include "camera_source/ZVFramedLiveSource.h"

class H264MediaSubsession : public MediaSubsession {
public:
    static std::shared_ptr<H264MediaSubsession> createNew(SensorGetter getter, DeviceGetter device, const SensorCfg& cfg,
                                                        bool reuseFirstSource, ZVFramedLiveSource::Shared shared);
    // Tests replace the camera-backed source (which delivers NAL units without start codes).
    H264MediaSubsession(const SensorCfg& cfg, LiveFrameDriverFactory driverFactory);

    std::string streamName() const override { return mCfg.url(); }
    GstElement* createNewStreamSource(unsigned& estBitrate) override;
    GstElement* createNewRTPSink() override;
    // The payloader's own fmtp (packetization mode, profile, parameter sets) stays.
    std::string fmtpValue() const override { return ""; }
    unsigned bandwidthKbps() const override { return 30000; }

private:
    SensorCfg mCfg;
    LiveFrameDriverFactory mDriverFactory;
};
