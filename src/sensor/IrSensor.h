// Sensor of the camera's IR stream.
#pragma once

#include <memory>

#include "sensor/AutoRegister.h"
#include "sensor/FrameRateLog.h"
#include "sensor/SensorStream.h"

class IrSensor : public AutoRegister<IrSensor> {
public:
    explicit IrSensor(std::shared_ptr<zv::Device> device);
    ~IrSensor() override;
    IrSensor(const IrSensor&) = delete;
    IrSensor& operator=(const IrSensor&) = delete;

    static ZVSensorType sensorType() { return ZV_SENSOR_IR; }
    // Frame counter and rate line shared by every instance of the class.
    static FrameRateLog& rateLog();

    bool startStream(int width, int height, int fps, ZVFormat format) override;
    bool stopStream() override;
    std::shared_ptr<zv::Frame> getFrame(int timeoutMs) override;
    void onFrame(std::shared_ptr<zv::Frame> frame) override;

private:
    SensorStream mStream;
};
