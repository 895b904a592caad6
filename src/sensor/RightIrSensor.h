// Sensor of the camera's right IR stream.
#pragma once

#include <memory>

#include "sensor/AutoRegister.h"
#include "sensor/FrameRateLog.h"
#include "sensor/SensorStream.h"

class RightIrSensor : public AutoRegister<RightIrSensor> {
public:
    explicit RightIrSensor(std::shared_ptr<zv::Device> device);
    ~RightIrSensor() override;
    RightIrSensor(const RightIrSensor&) = delete;
    RightIrSensor& operator=(const RightIrSensor&) = delete;

    static ZVSensorType sensorType() { return ZV_SENSOR_IR_RIGHT; }
    // Frame counter and rate line shared by every instance of the class.
    static FrameRateLog& rateLog();

    bool startStream(int width, int height, int fps, ZVFormat format) override;
    bool stopStream() override;
    std::shared_ptr<zv::Frame> getFrame(int timeoutMs) override;
    void onFrame(std::shared_ptr<zv::Frame> frame) override;

private:
    SensorStream mStream;
};
