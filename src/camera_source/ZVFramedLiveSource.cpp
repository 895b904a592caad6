// Live frame source of one client stream.
#include "camera_source/ZVFramedLiveSource.h"

#include <sys/time.h>

#include "common/Log.h"
#include "common/SdkErrorReport.h"
#include "encoding/ParserRegistry.h"
#include "codec/RawFrameHeader.h"
#include "common/SensorNames.h"
#include "rtsp/SensorUsers.h"

// Counts every source constructed and not yet destroyed, including those that never started.
std::atomic<int32_t> ZVFramedLiveSource::sLiveSources{0};

// Captures the getters rather than their results, so a source made after a camera replacement uses
// the new sensor and device. An empty sensor getter yields a source with a null sensor.
LiveFrameDriverFactory ZVFramedLiveSource::factory(SensorGetter sensor, DeviceGetter device, const SensorCfg& cfg,
                                                   Shared shared) {
    return [sensor = std::move(sensor), device = std::move(device), cfg, shared]() -> std::unique_ptr<LiveFrameDriver> {
        return std::make_unique<ZVFramedLiveSource>(sensor ? sensor() : nullptr, device, cfg, 0, 0, shared);
    };
}

ZVFramedLiveSource::ZVFramedLiveSource(std::shared_ptr<AbstractSensor> sensor, DeviceGetter device,
                                       const SensorCfg& cfg, unsigned, unsigned, Shared shared)
    : mShared(shared), mSensor(std::move(sensor)), mDevice(std::move(device)), mCfg(cfg) {
    // Incremented before the null check so that the destructor's decrement always balances it.
    ++sLiveSources;
    Log::line("ZVFramedLiveSource");
    // With no sensor, no user is joined and no parser is made. ready() is then false and deliver
    // returns 0.
    if (!mSensor) {
        Log::line("ZVFramedLiveSource mSensor is null");
        return;
    }
    // Several media may stream one sensor at once (a client's DESCRIBE and SETUP media, a refused
    // SETUP's media): only the last of them to end may stop it.
    const std::string config = std::to_string(mCfg.getWidth()) + "x" + std::to_string(mCfg.getHeight()) + "@" +
                               std::to_string(mCfg.getFps()) + "/" + mCfg.getFormat();
    // For 640x480 at 30 fps in y16, the config reads "640x480@30/y16". The result records whether
    // this source was counted as a user, which the destructor relies on to decide whether to
    // release.
    mSensorUser = mShared.users.acquire(mSensor.get(), config, [this] { return startSensor(); });
    // An SDK error here leaves mParser null, so ready() is false. The sensor user stays held and
    // is released by the destructor.
    try {
        mParser = mShared.parsers.create(
            mCfg.getFormat(), [this] { return nextFrame(); }, mCfg, this);
    } catch (const zv::Error& e) {
        reportSdkError(e);
    }
    if (!ready()) {
        Log::outf("[ZVFramedLiveSource] %s cannot start, its request is refused\n", mCfg.url().c_str());
    }
}

// The device is looked up only now and never stored. A failure in either property set aborts the
// start with false before startStream runs.
bool ZVFramedLiveSource::startSensor() {
    try {
        if (std::shared_ptr<zv::Device> device = mDevice ? mDevice() : nullptr) {
            device->setBoolProperty(ZV_PROP_COLOR_AUTO_EXPOSURE_BOOL, true);
            device->setBoolProperty(ZV_PROP_DEPTH_MIRROR_BOOL, true);
        }
        Log::outf("[%d] ZVFramedLiveSource, begin to startStream, StreamType = %s CodecType = %s\n", 60,
                  mCfg.getStream().c_str(), mCfg.getFormat().c_str());
        return mSensor->startStream(mCfg.getWidth(), mCfg.getHeight(), mCfg.getFps(), formatOf(mCfg.getFormat()));
    } catch (const zv::Error& e) {
        reportSdkError(e);
    }
    return false;
}

// A failing stopStream is reported and swallowed, so the destructor still finishes.
void ZVFramedLiveSource::stopSensor() {
    Log::outf("[%d]ZVFramedLiveSource, begin to stopStream, StreamType = %s\n", 98, mCfg.getStream().c_str());
    try {
        mSensor->stopStream();
    } catch (const zv::Error& e) {
        reportSdkError(e);
    }
}

// The stop callback is passed to release, and the header says the last user runs it. The parser is
// dropped only after the sensor has been released.
ZVFramedLiveSource::~ZVFramedLiveSource() {
    Log::line("~ZVFramedLiveSource");
    Log::outf("%d\n", static_cast<int>(--sLiveSources));
    if (mSensorUser) {
        mShared.users.release(mSensor.get(), [this] { stopSensor(); });
    }
    mParser.reset();
}

std::shared_ptr<zv::Frame> ZVFramedLiveSource::nextFrame() {
    if (!mSensor) {
        Log::outf("[%d] mSensor is NULL!\n", 77);
        return nullptr;
    }
    // Waits up to one second for a frame; a timeout makes the parse produce nothing.
    return mSensor->getFrame(1000);
}

// A missing parser, or a parse with no frame, leaves frameSize at 0; out is then cleared and
// nothing is delivered.
unsigned ZVFramedLiveSource::deliver(FrameDelivery& out, unsigned maxSize, uint64_t& cameraTimeUs) {
    unsigned frameSize = 0;
    unsigned numTruncatedBytes = 0;
    unsigned durationUs = 0;
    if (mParser) {
        mParser->parse(ParserOutput{&out, &maxSize, &frameSize, &numTruncatedBytes, &mPresentationTime, &durationUs});
    }
    if (frameSize == 0) {
        out.clear();
        return 0;
    }
    // A non-H.264 frame whose first block can hold a raw header takes its camera time from that
    // header, times 1000: a timestamp of 1234 gives 1234000. Otherwise the presentation time is
    // used: 5 s plus 250000 µs gives 5250000.
    const bool rawHeader = mCfg.getFormat() != "h264" && !out.blocks().empty() &&
                           out.blocks().front().size >= RawFrameHeader::kSize;
    if (rawHeader) {
        cameraTimeUs = RawFrameHeader::read(out.blocks().front().bytes()).timeStamp * 1000;
    } else {
        cameraTimeUs = static_cast<uint64_t>(mPresentationTime.tv_sec) * 1000000 +
                       static_cast<uint64_t>(mPresentationTime.tv_usec);
    }
    return frameSize;
}
