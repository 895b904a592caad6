// What a box says it can stream: its profile table (4033) and port table (4043), turned into
// stream names and RTSP URLs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/PropertyCatalogue.h"
#include "zvclient/BoxSession.h"
#include "zvclient/ControlFrame.h"

namespace zvctl {

struct StreamEntry {
    std::string kind;   // "color", "depth", "ir", "ir_l", "ir_r"
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fps = 0;
    std::string codec;  // "mjpg", "y8", "y10", "y14", "y16", "rle", "h264"
    int port = 0;
    // False for variants the profile table cannot express (Y16, H.264), which are only guessed.
    bool listed = true;

    std::string name() const;
    std::string url(const std::string& address) const;
};

struct ImuEntry {
    uint32_t sensorType = 0;  // 4 accelerometer, 5 gyroscope
    uint16_t range = 0;
    uint16_t rate = 0;
};

class StreamCatalog {
public:
    static constexpr uint32_t kProfileTable = protocol::kPropStreamProfiles;
    static constexpr uint32_t kPortTable = protocol::kPropStreamPorts;

    // Parses the tables as the box sends them (for tests and for read()).
    bool parse(std::span<const uint8_t> profiles, std::span<const uint8_t> ports);
    // Reads and parses the box's tables; false with problem saying what the box did when it did
    // not give them.
    bool read(zvclient::BoxSession& box, std::string& problem);

    // Listed streams, then the unlisted Y16 and H.264 variants of the same sizes.
    std::vector<StreamEntry> candidates() const;
    const std::vector<StreamEntry>& listed() const { return mStreams; }
    const std::vector<ImuEntry>& imu() const { return mImu; }
    int highfreqPort() const { return mHighfreqPort; }

private:
    int portOf(uint32_t sensorType) const;

    std::vector<StreamEntry> mStreams;
    std::vector<ImuEntry> mImu;
    std::vector<std::pair<uint32_t, int>> mPorts;  // sensor type, RTSP port
    int mHighfreqPort = 0;
};

}  // namespace zvctl
