// Sensor of the camera's color stream.
#include "sensor/ColorSensor.h"

#include "common/Log.h"

namespace {

// Serialized, so start and stop run under the stream's mutex and also start and stop its queue,
// printing the before and after queue sizes; dropSmallFrames makes frames of 512 bytes or less
// skip the queue and the rate count. stopLineNumber fills the first %d of stopFormat.
const SensorTraits kTraits = {
    .type = ZV_SENSOR_COLOR,
    .serialized = true,
    .startLine = "startStream color------> ",
    .startText = "ColorSensor::startStream",
    .separators = {"  ", "  ", "  "},
    .noProfileLine = "find color stream profile failed",
    .beforeStopFormat = "before stop:color size()=%d\n",
    .afterStopFormat = "after stop:color size()=%d\n",
    .stopFormat = "[%d] ColorSensor stopStream ! mQueue->size() = %d\n",
    .stopLineNumber = 109,
    .dropSmallFrames = true,
    .destructorTexts = {"aaa ~ColorSensor :", "~ColorSensor", "~ColorSensor :"},
};

}  // namespace

// mStream keeps a reference to kTraits, which lives for the whole program; SDK errors from the
// sensor lookup leave this constructor.
ColorSensor::ColorSensor(std::shared_ptr<zv::Device> device) : mStream(kTraits, std::move(device)) {
    Log::line("ColorSensor::ColorSensor");
}

// Drops the SDK sensor between the three destructor lines; frames still arriving find the weak
// callback expired.
ColorSensor::~ColorSensor() { mStream.releaseSdkSensor(); }

FrameRateLog& ColorSensor::rateLog() {
    // One function-local static for all instances, built on first call.
    static FrameRateLog log("rgb sensor FPS");
    return log;
}

// frameCallback needs this object owned by a shared pointer; otherwise its weak reference is empty
// and every frame is ignored.
bool ColorSensor::startStream(int width, int height, int fps, ZVFormat format) {
    return mStream.start(width, height, fps, format, frameCallback());
}

bool ColorSensor::stopStream() { return mStream.stop(); }

std::shared_ptr<zv::Frame> ColorSensor::getFrame(int timeoutMs) { return mStream.getFrame(timeoutMs); }

void ColorSensor::onFrame(std::shared_ptr<zv::Frame> frame) {
    // Only accepted frames count, so empty and small frames never move the rate line.
    if (mStream.deliver(std::move(frame))) {
        rateLog().count();
    }
}
