// Stream configuration record copied into live sources, parsers and subsessions.
#pragma once

#include <cstdint>
#include <string>

class SensorCfg {
public:
    SensorCfg& setStream(const std::string& stream);
    SensorCfg& setWidth(int width);
    SensorCfg& setHeight(int height);
    SensorCfg& setFps(int fps);
    // Sets both the format and the codec; call setCodec afterwards for a different codec.
    SensorCfg& setFormat(const std::string& format);
    SensorCfg& setCodec(const std::string& codec);

    std::string getStream() const { return stream; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getFps() const { return fps; }
    std::string getFormat() const { return format; }
    std::string getCodec() const { return codec; }

    // The stream name: kind/width_height_fps_codec, also the RTSP session name and URL path.
    std::string url() const;

private:
    std::string stream;
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;
    std::string format;
    std::string codec;
};
