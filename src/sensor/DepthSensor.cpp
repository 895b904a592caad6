// Sensor of the camera's depth stream.
#include "sensor/DepthSensor.h"

#include "common/Log.h"

namespace {

// Not serialized: start and stop take no mutex and leave the queue's stopped state alone, and no
// before/after lines print. Both start texts are nullptr, so a start prints no line at all, which
// also leaves the separators unused. Every frame that isn't empty is queued, whatever its size.
const SensorTraits kTraits = {
    .type = ZV_SENSOR_DEPTH,
    .serialized = false,
    .startLine = nullptr,
    .startText = nullptr,
    .separators = {"", "", ""},
    .noProfileLine = "find depth stream profile failed",
    .beforeStopFormat = nullptr,
    .afterStopFormat = nullptr,
    .stopFormat = "[%d] DepthSensor stopStream ! mQueue->size() = %d\n",
    .stopLineNumber = 83,
    .dropSmallFrames = false,
    .destructorTexts = {"aaa ~Depth sensor :", "~DepthSensor", "~Depth sensor :"},
};

}  // namespace

// mStream keeps a reference to kTraits, which outlives it.
DepthSensor::DepthSensor(std::shared_ptr<zv::Device> device) : mStream(kTraits, std::move(device)) {
    Log::line("DepthSensor::DepthSensor");
}

// After this, frames delivered by the SDK reach nothing, since the callback holds the sensor
// weakly.
DepthSensor::~DepthSensor() { mStream.releaseSdkSensor(); }

FrameRateLog& DepthSensor::rateLog() {
    // Shared by every DepthSensor and created on first use.
    static FrameRateLog log("depth sensor fps");
    return log;
}

// Fails when already started, when the device had no depth sensor, or when no profile matches
// exactly.
bool DepthSensor::startStream(int width, int height, int fps, ZVFormat format) {
    return mStream.start(width, height, fps, format, frameCallback());
}

bool DepthSensor::stopStream() { return mStream.stop(); }

std::shared_ptr<zv::Frame> DepthSensor::getFrame(int timeoutMs) { return mStream.getFrame(timeoutMs); }

void DepthSensor::onFrame(std::shared_ptr<zv::Frame> frame) {
    // Counted only when deliver queued the frame; an empty frame is neither queued nor counted.
    if (mStream.deliver(std::move(frame))) {
        rateLog().count();
    }
}
