// Live frame source of one client stream: starts the sensor, owns the parser, one parse per delivery.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "encoding/FrameParser.h"
#include "rtsp/LiveFrameDriver.h"
#include "camera_source/SensorGetter.h"
#include "sensor/AbstractSensor.h"
#include "common/SensorCfg.h"

class ParserRegistry;
class SensorUsers;

class ZVFramedLiveSource : public LiveFrameDriver {
public:
    // What the sources of every server share; the app owns both and outlives the servers.
    struct Shared {
        SensorUsers& users;
        ParserRegistry& parsers;
    };

    // Joins the sensor's users, starting it with the configuration (switching the device's frame
    // properties on) when it is the first, and creates its parser; the last two arguments are unused.
    ZVFramedLiveSource(std::shared_ptr<AbstractSensor> sensor, DeviceGetter device, const SensorCfg& cfg, unsigned,
                       unsigned, Shared shared);
    // Makes one source per call, from the sensor and device current at that call.
    static LiveFrameDriverFactory factory(SensorGetter sensor, DeviceGetter device, const SensorCfg& cfg,
                                          Shared shared);
    // Leaves the sensor's users; the last one stops it.
    ~ZVFramedLiveSource() override;
    ZVFramedLiveSource(const ZVFramedLiveSource&) = delete;
    ZVFramedLiveSource& operator=(const ZVFramedLiveSource&) = delete;

    // One parse into `out`; 0 when no frame came within a second or there is no parser.
    unsigned deliver(FrameDelivery& out, unsigned maxSize, uint64_t& cameraTimeUs) override;
    // Streaming: the sensor runs with this source among its users and the parser exists.
    bool ready() const override { return mSensorUser && mParser != nullptr; }

    // Live sources alive in the process.
    static int liveSourceCount() { return sLiveSources.load(); }

private:
    std::shared_ptr<zv::Frame> nextFrame();
    bool startSensor();
    void stopSensor();

    static std::atomic<int32_t> sLiveSources;

    Shared mShared;

    std::shared_ptr<AbstractSensor> mSensor;
    DeviceGetter mDevice;  // looked up when the sensor starts, never kept
    SensorCfg mCfg;
    std::shared_ptr<FrameParser> mParser;
    bool mSensorUser = false;  // counted among the sensor's users (SensorUsers)
    // Kept across deliveries: the H.264 parser sets it only for a frame fresh from the camera.
    timeval mPresentationTime{};
};
