// Sensor of the camera's color stream.
#pragma once

#include <memory>

#include "sensor/AutoRegister.h"
#include "sensor/FrameRateLog.h"
#include "sensor/SensorStream.h"

class ColorSensor : public AutoRegister<ColorSensor> {
public:
    explicit ColorSensor(std::shared_ptr<zv::Device> device);
    ~ColorSensor() override;
    ColorSensor(const ColorSensor&) = delete;
    ColorSensor& operator=(const ColorSensor&) = delete;

    static ZVSensorType sensorType() { return ZV_SENSOR_COLOR; }
    // Frame counter and rate line shared by every instance of the class.
    static FrameRateLog& rateLog();

    bool startStream(int width, int height, int fps, ZVFormat format) override;
    bool stopStream() override;
    std::shared_ptr<zv::Frame> getFrame(int timeoutMs) override;
    void onFrame(std::shared_ptr<zv::Frame> frame) override;

private:
    SensorStream mStream;
};
