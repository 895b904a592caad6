// The state and start/stop logic one stream sensor class wraps; the texts come from its traits.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "sensor/FrameQueue.h"
#include "zv/ZvSdk.hpp"

// What tells the five sensor classes apart.
struct SensorTraits {
    ZVSensorType type;
    // Mutex around start/stop, and the queue started and stopped with the stream.
    bool serialized;
    const char* startLine;      // printed as a line before the profile lookup; nullptr: none
    const char* startText;      // "XSensor::startStream"; nullptr: no line
    const char* separators[3];  // between width, height, format and fps
    const char* noProfileLine;
    const char* beforeStopFormat;  // serialized classes only
    const char* afterStopFormat;
    const char* stopFormat;  // "[%d] XSensor stopStream ! mQueue->size() = %d\n"
    int stopLineNumber;
    bool dropSmallFrames;  // frames of 512 bytes or less are ignored
    const char* destructorTexts[3];
};

class SensorStream {
public:
    // device may be empty (no camera) or lack this sensor type: the stream then never starts.
    // SDK errors propagate.
    SensorStream(const SensorTraits& traits, std::shared_ptr<zv::Device> device);

    bool start(int width, int height, int fps, ZVFormat format, zv::FrameCallback onFrame);
    // SDK errors propagate; after a camera-disconnected error the stream counts as stopped, so a later
    // stop returns true at once.
    bool stop();
    std::shared_ptr<zv::Frame> getFrame(int timeoutMs);
    // Trims the queue to one frame and pushes this one; false when the frame was ignored.
    bool deliver(std::shared_ptr<zv::Frame> frame);
    // The destructor lines around dropping the SDK sensor.
    void releaseSdkSensor();
    bool isStarted() const { return started.load(); }

private:
    bool startLocked(int width, int height, int fps, ZVFormat format, zv::FrameCallback onFrame);
    bool stopLocked();
    void stopSdkSensor();

    const SensorTraits& mTraits;
    std::shared_ptr<zv::Sensor> mSensor;
    std::shared_ptr<zv::Device> mDevice;
    std::unique_ptr<FrameQueue> mQueue;
    // Atomic so that a reader on another thread never tears it; the serialized classes also
    // change it only under mMutex.
    std::atomic<bool> started{false};
    std::mutex mMutex;
};
