// Subsession of every non-H.264 stream variant: live source into the frame payloader.
#pragma once

#include <memory>
#include <string>

#include "rtsp/LiveFrameDriver.h"
#include "rtsp/MediaSubsession.h"
#include "camera_source/SensorGetter.h"
#include "common/SensorCfg.h"
#include "camera_source/ZVFramedLiveSource.h"

class ZVMediaSubsession : public MediaSubsession {
public:
    // Each client gets its own camera-backed source (reuseFirstSource is ignored).
    static std::shared_ptr<ZVMediaSubsession> createNew(SensorGetter getter, DeviceGetter device, const SensorCfg& cfg,
                                                        bool reuseFirstSource, ZVFramedLiveSource::Shared shared);
    // Tests replace the camera-backed source by their own driver factory.
    ZVMediaSubsession(const SensorCfg& cfg, LiveFrameDriverFactory driverFactory);

    std::string streamName() const override { return mCfg.url(); }
    GstElement* createNewStreamSource(unsigned& estBitrate) override;
    GstElement* createNewRTPSink() override;
    std::string fmtpValue() const override;
    unsigned bandwidthKbps() const override { return 20000; }

    // 96 plus the stream type of the stream kind.
    int payloadType() const;
    // "ZV_FMT_MJPEG", "ZV_FMT_Y16", ... by codec and format name; empty when none applies.
    std::string payloadFormatName() const;

private:
    SensorCfg mCfg;
    LiveFrameDriverFactory mDriverFactory;
};
