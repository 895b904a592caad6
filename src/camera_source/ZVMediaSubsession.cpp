// Subsession of every non-H.264 stream variant.
#include "camera_source/ZVMediaSubsession.h"

#include "camera_source/ZVFramedLiveSource.h"
#include "rtsp/ZVLiveSrc.h"
#include "rtsp/ZVRtpPayloader.h"
#include "common/SensorNames.h"
#include "protocol/StreamKinds.h"

// The reuseFirstSource flag is ignored; every call to the factory makes a separate source.
std::shared_ptr<ZVMediaSubsession> ZVMediaSubsession::createNew(SensorGetter getter, DeviceGetter device, const SensorCfg& cfg,
                                                              bool, ZVFramedLiveSource::Shared shared) {
    return std::make_shared<ZVMediaSubsession>(cfg, ZVFramedLiveSource::factory(std::move(getter), std::move(device), cfg, shared));
}

ZVMediaSubsession::ZVMediaSubsession(const SensorCfg& cfg, LiveFrameDriverFactory driverFactory)
    : mCfg(cfg), mDriverFactory(std::move(driverFactory)) {}

GstElement* ZVMediaSubsession::createNewStreamSource(unsigned& estBitrate) {
    // The estimate matches bandwidthKbps. The source feeds the payloader's frame caps directly,
    // with no framer in between as the H.264 path has.
    estBitrate = 20000;
    return ZVLiveSrc::create(mDriverFactory, ZVRtpPayloader::kFrameCaps);
}

GstElement* ZVMediaSubsession::createNewRTPSink() {
    return ZVRtpPayloader::create("pay0", payloadType(), payloadFormatName());
}

// Width, height and fps are fixed and do not follow the configuration: payload type 97 gives
// "97;width=1024;height=1024;fps=15;".
std::string ZVMediaSubsession::fmtpValue() const {
    return std::to_string(payloadType()) + ";width=1024;height=1024;fps=15;";
}

int ZVMediaSubsession::payloadType() const {
    // An unknown stream name gets one less than the H.264 payload type.
    const std::optional<protocol::StreamKind> kind = protocol::streamKindNamed(mCfg.getStream());
    // A name no kind has keeps the type it always had: one below the H.264 sessions'.
    return kind ? protocol::streamKindRow(*kind).payloadType : protocol::kH264PayloadType - 1;
}

std::string ZVMediaSubsession::payloadFormatName() const {
    // Order matters. Y14 is chosen by format, not codec, after the mjpg and y16 codec checks, so
    // codec "y16" with format "y14" yields ZV_FMT_Y16.
    const std::string codec = mCfg.getCodec();
    if (codec == "mjpg") return "ZV_FMT_MJPEG";
    if (codec == "y16") return "ZV_FMT_Y16";
    if (mCfg.getFormat() == "y14") return "ZV_FMT_Y14";
    if (codec == "y10") return "ZV_FMT_Y10";
    if (codec == "y8") return "ZV_FMT_Y8";
    if (codec == "rle") return "ZV_FMT_RLE";
    if (codec == "ldc") return "ZV_FMT_LDC";
    return "";
}
