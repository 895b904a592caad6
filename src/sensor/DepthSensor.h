// Sensor of the camera's depth stream.
#pragma once

#include <memory>

#include "sensor/AutoRegister.h"
#include "sensor/FrameRateLog.h"
#include "sensor/SensorStream.h"

class DepthSensor : public AutoRegister<DepthSensor> {
public:
    explicit DepthSensor(std::shared_ptr<zv::Device> device);
    ~DepthSensor() override;
    DepthSensor(const DepthSensor&) = delete;
    DepthSensor& operator=(const DepthSensor&) = delete;

    static ZVSensorType sensorType() { return ZV_SENSOR_DEPTH; }
    // Frame counter and rate line shared by every instance of the class.
    static FrameRateLog& rateLog();

    bool startStream(int width, int height, int fps, ZVFormat format) override;
    bool stopStream() override;
    std::shared_ptr<zv::Frame> getFrame(int timeoutMs) override;
    void onFrame(std::shared_ptr<zv::Frame> frame) override;

private:
    SensorStream mStream;
};
