// Sensor of the camera's left IR stream.
#pragma once

#include <memory>

#include "sensor/AutoRegister.h"
#include "sensor/FrameRateLog.h"
#include "sensor/SensorStream.h"

class LeftIrSensor : public AutoRegister<LeftIrSensor> {
public:
    explicit LeftIrSensor(std::shared_ptr<zv::Device> device);
    ~LeftIrSensor() override;
    LeftIrSensor(const LeftIrSensor&) = delete;
    LeftIrSensor& operator=(const LeftIrSensor&) = delete;

    static ZVSensorType sensorType() { return ZV_SENSOR_IR_LEFT; }
    // Frame counter and rate line shared by every instance of the class.
    static FrameRateLog& rateLog();

    bool startStream(int width, int height, int fps, ZVFormat format) override;
    bool stopStream() override;
    std::shared_ptr<zv::Frame> getFrame(int timeoutMs) override;
    void onFrame(std::shared_ptr<zv::Frame> frame) override;

private:
    SensorStream mStream;
};
