// Sensor of the camera's right IR stream.
#include "sensor/RightIrSensor.h"

#include "common/Log.h"

namespace {

// Serialized like the left IR sensor; its separators mix tabs and spaces, so a start prints e.g.
// "RightIrSensor::startStream640\t480  <format as int>\t30". Frames of any size that aren't empty
// are queued.
const SensorTraits kTraits = {
    .type = ZV_SENSOR_IR_RIGHT,
    .serialized = true,
    .startLine = "startStream right ir------> ",
    .startText = "RightIrSensor::startStream",
    .separators = {"\t", "  ", "\t"},
    .noProfileLine = "find  stream profile failed",
    .beforeStopFormat = "before stop:right ir size()=%d\n",
    .afterStopFormat = "after stop:right ir size()=%d\n",
    .stopFormat = "[%d] RightIrSensor stopStream ! mQueue->size() = %d\n",
    .stopLineNumber = 89,
    .dropSmallFrames = false,
    .destructorTexts = {"aaa ~RightIrSensor :", "~RightIrSensor", "~RightIrSensor :"},
};

}  // namespace

// mStream keeps a reference to kTraits, which lives as long as the program.
RightIrSensor::RightIrSensor(std::shared_ptr<zv::Device> device) : mStream(kTraits, std::move(device)) {
    Log::line("RightIrSensor::RightIrSensor");
}

// Drops the SDK sensor; a frame callback still pending then finds its weak sensor reference
// expired.
RightIrSensor::~RightIrSensor() { mStream.releaseSdkSensor(); }

FrameRateLog& RightIrSensor::rateLog() {
    // Separate static from IrSensor's and LeftIrSensor's despite the shared text.
    static FrameRateLog log("ir sensor fps");
    return log;
}

// Needs this sensor to be owned by a shared pointer, or the weak callback never reaches onFrame.
bool RightIrSensor::startStream(int width, int height, int fps, ZVFormat format) {
    return mStream.start(width, height, fps, format, frameCallback());
}

// Throws zv::Error when the SDK refuses; after a disconnect the stream counts as stopped.
bool RightIrSensor::stopStream() { return mStream.stop(); }

std::shared_ptr<zv::Frame> RightIrSensor::getFrame(int timeoutMs) { return mStream.getFrame(timeoutMs); }

void RightIrSensor::onFrame(std::shared_ptr<zv::Frame> frame) {
    // Counted only when deliver queued the frame.
    if (mStream.deliver(std::move(frame))) {
        rateLog().count();
    }
}
