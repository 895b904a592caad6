// Sensor of the camera's IR stream.
#include "sensor/IrSensor.h"

#include "common/Log.h"

namespace {

// Not serialized, so no mutex and no queue start/stop; with startLine nullptr but startText set, a
// start prints only the parameter line, e.g. "IrSensor::startStream640  480  <format as int>  30".
const SensorTraits kTraits = {
    .type = ZV_SENSOR_IR,
    .serialized = false,
    .startLine = nullptr,
    .startText = "IrSensor::startStream",
    .separators = {"  ", "  ", "  "},
    .noProfileLine = "find  stream profile failed",
    .beforeStopFormat = nullptr,
    .afterStopFormat = nullptr,
    .stopFormat = "[%d] IrSensor stopStream ! mQueue->size() = %d\n",
    .stopLineNumber = 85,
    .dropSmallFrames = false,
    .destructorTexts = {"aaa ~IrSensor :", "~IrSensor", "~IrSensor :"},
};

}  // namespace

// mStream keeps a reference to kTraits; an empty device leaves the sensor unable to start.
IrSensor::IrSensor(std::shared_ptr<zv::Device> device) : mStream(kTraits, std::move(device)) {
    Log::line("IrSensor::IrSensor");
}

// Logs the SDK sensor's use count before and after dropping this reference.
IrSensor::~IrSensor() { mStream.releaseSdkSensor(); }

FrameRateLog& IrSensor::rateLog() {
    // Same text as the left and right IR sensors, but a separate object with its own counter.
    static FrameRateLog log("ir sensor fps");
    return log;
}

// Returns false without starting when a profile of exactly these values is missing.
bool IrSensor::startStream(int width, int height, int fps, ZVFormat format) {
    return mStream.start(width, height, fps, format, frameCallback());
}

bool IrSensor::stopStream() { return mStream.stop(); }

std::shared_ptr<zv::Frame> IrSensor::getFrame(int timeoutMs) { return mStream.getFrame(timeoutMs); }

void IrSensor::onFrame(std::shared_ptr<zv::Frame> frame) {
    // Rate counted only for frames actually queued.
    if (mStream.deliver(std::move(frame))) {
        rateLog().count();
    }
}
