// Sensor of the camera's left IR stream.
#include "sensor/LeftIrSensor.h"

#include "common/Log.h"

namespace {

// Serialized: start and stop are mutually exclusive under mMutex, and the queue is restarted on
// start and stopped on stop, with its size printed before and after. Small frames are still
// queued, unlike the color sensor.
const SensorTraits kTraits = {
    .type = ZV_SENSOR_IR_LEFT,
    .serialized = true,
    .startLine = "startStream left ir------> ",
    .startText = "LeftIrSensor::startStream",
    .separators = {"  ", "  ", "  "},
    .noProfileLine = "find  stream profile failed",
    .beforeStopFormat = "before stop:left ir size()=%d\n",
    .afterStopFormat = "after stop:left ir size()=%d\n",
    .stopFormat = "[%d] LeftIrSensor stopStream ! mQueue->size() = %d\n",
    .stopLineNumber = 89,
    .dropSmallFrames = false,
    .destructorTexts = {"aaa ~LeftIrSensor :", "~LeftIrSensor", "~LeftIrSensor :"},
};

}  // namespace

// The SDK sensor of type ZV_SENSOR_IR_LEFT is looked up here; SDK errors propagate to the
// factory's caller.
LeftIrSensor::LeftIrSensor(std::shared_ptr<zv::Device> device) : mStream(kTraits, std::move(device)) {
    Log::line("LeftIrSensor::LeftIrSensor");
}

// Releases this object's SDK sensor reference with the destructor lines.
LeftIrSensor::~LeftIrSensor() { mStream.releaseSdkSensor(); }

FrameRateLog& LeftIrSensor::rateLog() {
    // Prints the same text as IrSensor, yet counts in its own static object, so the two counters
    // never mix.
    static FrameRateLog log("ir sensor fps");
    return log;
}

// A second start while streaming returns false and changes nothing.
bool LeftIrSensor::startStream(int width, int height, int fps, ZVFormat format) {
    return mStream.start(width, height, fps, format, frameCallback());
}

bool LeftIrSensor::stopStream() { return mStream.stop(); }

std::shared_ptr<zv::Frame> LeftIrSensor::getFrame(int timeoutMs) { return mStream.getFrame(timeoutMs); }

void LeftIrSensor::onFrame(std::shared_ptr<zv::Frame> frame) {
    // Counts only after deliver accepted the frame.
    if (mStream.deliver(std::move(frame))) {
        rateLog().count();
    }
}
