// Stream configuration record.
#include "common/SensorCfg.h"

SensorCfg& SensorCfg::setStream(const std::string& value) {
    stream = value;
    return *this;
}

SensorCfg& SensorCfg::setWidth(int value) {
    width = value;
    return *this;
}

SensorCfg& SensorCfg::setHeight(int value) {
    height = value;
    return *this;
}

SensorCfg& SensorCfg::setFps(int value) {
    fps = value;
    return *this;
}

SensorCfg& SensorCfg::setFormat(const std::string& value) {
    format = value;
    // Because codec is overwritten here, setCodec has to come after setFormat; a codec set earlier
    // is lost.
    codec = value;
    return *this;
}

SensorCfg& SensorCfg::setCodec(const std::string& value) {
    codec = value;
    return *this;
}

std::string SensorCfg::url() const {
    // The format itself is not part of the name, e.g. color, 1280, 720, 30, mjpg gives
    // color/1280_720_30_mjpg.
    return stream + "/" + std::to_string(width) + "_" + std::to_string(height) + "_" + std::to_string(fps) + "_" +
           codec;
}
