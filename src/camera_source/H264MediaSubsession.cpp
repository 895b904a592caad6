// Subsession of the color H.264 stream.
#include "camera_source/H264MediaSubsession.h"

#include "common/Log.h"
#include "protocol/StreamKinds.h"
#include "rtsp/H264DiscreteFramer.h"
#include "camera_source/ZVFramedLiveSource.h"
#include "rtsp/ZVLiveSrc.h"
#include "rtsp/ZVRtpPayloader.h"

// The reuseFirstSource flag is ignored. The getter and device are resolved when each source is
// made, not here.
std::shared_ptr<H264MediaSubsession> H264MediaSubsession::createNew(SensorGetter getter, DeviceGetter device, const SensorCfg& cfg,
                                                              bool, ZVFramedLiveSource::Shared shared) {
    return std::make_shared<H264MediaSubsession>(cfg, ZVFramedLiveSource::factory(std::move(getter), std::move(device), cfg, shared));
}

H264MediaSubsession::H264MediaSubsession(const SensorCfg& cfg, LiveFrameDriverFactory driverFactory)
    : mCfg(cfg), mDriverFactory(std::move(driverFactory)) {}

GstElement* H264MediaSubsession::createNewStreamSource(unsigned& estBitrate) {
    Log::outf("enter func =%s\n", "createNewStreamSource");
    // The estimate matches bandwidthKbps.
    estBitrate = 30000;
    // Wraps every source the factory makes in an H264DiscreteFramer. The lambda holds its own copy
    // of the factory, so the element does not depend on this subsession staying alive.
    LiveFrameDriverFactory framed = [inner = mDriverFactory]() -> std::unique_ptr<LiveFrameDriver> {
        return std::make_unique<H264DiscreteFramer>(inner());
    };
    // The caps announce a byte-stream with one access unit per buffer.
    return ZVLiveSrc::create(std::move(framed), "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au");
}

// Null when GStreamer cannot make rtph264pay; that null is returned unchanged.
GstElement* H264MediaSubsession::createNewRTPSink() {
    GstElement* pay = gst_element_factory_make("rtph264pay", "pay0");
    if (pay) {
        // The payload type comes from the protocol table, and the MTU is capped at the frame
        // payloader's maximum packet size.
        g_object_set(pay, "pt", static_cast<int>(protocol::kH264PayloadType), "mtu", ZVRtpPayloader::kMaxPacketSize, nullptr);
    }
    return pay;
}
