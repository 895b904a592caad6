// What every sensor offers: start/stop of one SDK stream and the newest frames with a time-out.
#pragma once

#include <memory>

#include "zv/ZvSdk.hpp"

class AbstractSensor {
public:
    virtual ~AbstractSensor() = default;
    // False when already streaming, without an SDK sensor, or without an exactly matching profile.
    virtual bool startStream(int width, int height, int fps, ZVFormat format) = 0;
    // Stops a started stream; true. Throws zv::Error when the SDK
    // refuses (a camera that left), after which the sensor counts as stopped.
    virtual bool stopStream() = 0;
    // The next frame, or empty when none came within timeoutMs.
    virtual std::shared_ptr<zv::Frame> getFrame(int timeoutMs) = 0;
    // Frame handler, run on the SDK's frame thread.
    virtual void onFrame(std::shared_ptr<zv::Frame> frame) = 0;
};
