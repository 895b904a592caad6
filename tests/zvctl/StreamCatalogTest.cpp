// zvctl's reading of the box's capability tables: bytes as the box sends them (spelled out here,
// so that a change of the shared layout shows) turned into streams, URLs, motion sensors and ports.
#include "zvctl/StreamCatalog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using zvctl::StreamCatalog;
using zvctl::StreamEntry;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the value little-endian, low byte first: 0x1234 becomes 0x34, 0x12.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes four bytes as two 16-bit halves, low half first, so the whole value is also
// little-endian.
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Each table begins with a four-byte header: a 16-bit entry size followed by a 16-bit entry count.
Bytes header(uint32_t entrySize, uint32_t count) {
    Bytes b;
    put16(b, entrySize);
    put16(b, count);
    return b;
}

// A video entry is 2 + 4*4 = 18 bytes, which is why the profile tables declare an entry size of
// 18.
void videoEntry(Bytes& b, uint32_t type, uint32_t w, uint32_t h, uint32_t fps, uint32_t code) {
    put16(b, type);
    for (uint32_t v : {w, h, fps, code}) put32(b, v);
}
// A motion-sensor entry is 2+2+2 bytes plus 12 zero bytes, also 18, so both kinds of entry fit one
// profile table.
void imuEntry(Bytes& b, uint32_t type, uint32_t range, uint32_t rate) {
    put16(b, type);
    put16(b, range);
    put16(b, rate);
    b.insert(b.end(), 12, 0);
}
// A port entry is 4+4+2 = 10 bytes, matching header(10, ...).
void portEntry(Bytes& b, uint32_t transport, uint32_t type, uint32_t port) {
    put32(b, transport);
    put32(b, type);
    put16(b, port);
}

// The port table the box sends: six entries, the motion sensors' on transport 17.
Bytes boxPorts() {
    // The URLs below show the mapping: sensor type 1 (ir) and type 6 (ir_l) share port 8556, type
    // 7 (ir_r) uses 8557, type 3 (depth) uses 8554 and type 2 (color) uses 8888.
    Bytes b = header(10, 6);
    portEntry(b, 18, 1, 8556);
    portEntry(b, 18, 2, 8888);
    portEntry(b, 18, 3, 8554);
    portEntry(b, 17, 4, 8900);
    portEntry(b, 18, 6, 8556);
    portEntry(b, 18, 7, 8557);
    return b;
}

std::vector<std::string> urls(const std::vector<StreamEntry>& streams) {
    std::vector<std::string> out;
    // The " (guessed)" suffix marks entries whose listed flag is false, so one string comparison
    // checks both the URL and the flag.
    for (const StreamEntry& s : streams) out.push_back(s.url("box") + (s.listed ? "" : " (guessed)"));
    return out;
}

TEST(StreamCatalog, ReadsEveryCodeKindAndMotionSensor) {
    // The table holds eight entries: six video profiles followed by two motion sensors.
    Bytes profiles = header(18, 8);
    videoEntry(profiles, 1, 640, 400, 30, 0x59382020);   // Y8
    videoEntry(profiles, 1, 640, 400, 30, 0x4D4A5047);   // MJPG
    videoEntry(profiles, 6, 1280, 800, 15, 0x524C4520);  // RLE
    videoEntry(profiles, 7, 1280, 800, 15, 0x59313020);  // Y10
    videoEntry(profiles, 3, 640, 400, 30, 0x59313420);   // Y14
    videoEntry(profiles, 2, 1280, 720, 30, 0x4D4A5047);
    imuEntry(profiles, 4, 16, 200);
    imuEntry(profiles, 5, 2000, 400);
    StreamCatalog catalog;
    ASSERT_TRUE(catalog.parse(profiles, boxPorts()));
    EXPECT_EQ(urls(catalog.listed()),
              (std::vector<std::string>{"rtsp://box:8556/ir/640_400_30_y8", "rtsp://box:8556/ir/640_400_30_mjpg",
                                        "rtsp://box:8556/ir_l/1280_800_15_rle", "rtsp://box:8557/ir_r/1280_800_15_y10",
                                        "rtsp://box:8554/depth/640_400_30_y14",
                                        "rtsp://box:8888/color/1280_720_30_mjpg"}));
    // Motion-sensor entries appear in imu() in table order and never among the listed streams.
    ASSERT_EQ(catalog.imu().size(), 2u);
    EXPECT_EQ(catalog.imu()[0].sensorType, 4u);
    EXPECT_EQ(catalog.imu()[0].range, 16);
    EXPECT_EQ(catalog.imu()[0].rate, 200);
    EXPECT_EQ(catalog.imu()[1].sensorType, 5u);
    EXPECT_EQ(catalog.imu()[1].range, 2000);
    // The high-frequency port comes from the transport-17 entry.
    EXPECT_EQ(catalog.highfreqPort(), 8900);
}

TEST(StreamCatalog, LeavesOutWhatItCannotName) {
    // Of these four entries only the last is listed: the first has a code the box does not list,
    // the second has type 9, which has no kind, and the third has code 0.
    Bytes profiles = header(18, 4);
    videoEntry(profiles, 3, 640, 400, 30, 0x59313620);  // "Y16 ": no code the box lists
    videoEntry(profiles, 9, 640, 400, 30, 0x59382020);  // no stream kind
    videoEntry(profiles, 3, 640, 400, 30, 0);
    videoEntry(profiles, 3, 320, 200, 30, 0x59313420);
    StreamCatalog catalog;
    ASSERT_TRUE(catalog.parse(profiles, boxPorts()));
    EXPECT_EQ(urls(catalog.listed()), (std::vector<std::string>{"rtsp://box:8554/depth/320_200_30_y14"}));

    // A kind without an RTSP port in the port table has no URL and is left out too.
    Bytes ports = header(10, 2);
    // This port table has no entry for type 3, so the depth profile has no port.
    portEntry(ports, 18, 2, 8888);
    portEntry(ports, 17, 4, 8901);
    // Parsing again replaces the earlier result: the one stream from before is gone. The call
    // still returns true because the port table was readable.
    ASSERT_TRUE(catalog.parse(profiles, ports));
    EXPECT_TRUE(catalog.listed().empty());
    EXPECT_EQ(catalog.highfreqPort(), 8901);
}

TEST(StreamCatalog, TablesWhoseHeaderDisagreesYieldNothing) {
    Bytes profiles = header(18, 1);
    videoEntry(profiles, 3, 640, 400, 30, 0x59313420);
    // portsRead is parse's return value, and it depends on the port table alone; a damaged profile
    // table only changes how many streams are listed.
    const struct {
        const char* what;
        Bytes profiles;
        Bytes ports;
        bool portsRead;
        size_t streams;
    } cases[] = {
        {"as sent", profiles, boxPorts(), true, 1},
        {"port entries of another size", profiles, [] { Bytes b = boxPorts(); b[0] = 12; return b; }(), false, 0},
        {"profile entries of another size", [&] { Bytes b = profiles; b[0] = 16; return b; }(), boxPorts(), true, 0},
        {"count beyond the bytes", [&] { Bytes b = profiles; b[2] = 9; return b; }(), boxPorts(), true, 1},
        {"profile entry cut short", Bytes(profiles.begin(), profiles.end() - 1), boxPorts(), true, 0},
        {"header cut short", profiles, Bytes{10, 0, 6}, false, 0},
        {"empty tables", Bytes{}, Bytes{}, false, 0},
    };
    for (const auto& c : cases) {
        StreamCatalog catalog;
        // Setting b[0] to 12 changes the declared port entry size from 10. Setting b[2] to 9
        // claims nine profiles where only one entry's bytes follow, yet that one entry is still
        // read. A three-byte port table is shorter than its header.
        EXPECT_EQ(catalog.parse(c.profiles, c.ports), c.portsRead) << c.what;
        EXPECT_EQ(catalog.listed().size(), c.streams) << c.what;
    }
}

TEST(StreamCatalog, CandidatesAddTheUnlistedVariantsOnce) {
    // Candidates are the listed streams in catalog order, followed by one guessed variant per
    // listed stream: y16 for depth and ir, h264 for color. Each variant appears only once.
    Bytes profiles = header(18, 3);
    videoEntry(profiles, 3, 640, 400, 30, 0x59313420);
    videoEntry(profiles, 2, 1280, 720, 30, 0x4D4A5047);
    videoEntry(profiles, 1, 640, 400, 30, 0x59382020);
    StreamCatalog catalog;
    ASSERT_TRUE(catalog.parse(profiles, boxPorts()));
    EXPECT_EQ(urls(catalog.candidates()),
              (std::vector<std::string>{
                  "rtsp://box:8554/depth/640_400_30_y14", "rtsp://box:8888/color/1280_720_30_mjpg",
                  "rtsp://box:8556/ir/640_400_30_y8", "rtsp://box:8554/depth/640_400_30_y16 (guessed)",
                  "rtsp://box:8888/color/1280_720_30_h264 (guessed)", "rtsp://box:8556/ir/640_400_30_y16 (guessed)"}));
}

}  // namespace
