// The stream-kind table: lookups by name and sensor type, and the rules its rows keep.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/StreamKinds.h"

using protocol::StreamKind;

// Each kind must be found by its exact name and by its sensor type, and its row must give the same
// name back. Names match only whole and case-sensitive: "IR", "ir_left", "depth/" and "" all fail.
// Sensor types 0 and 8, and the accel and gyro types, map to no kind.
TEST(StreamKindsTest, KindsAreFoundByExactNameAndBySensorType) {
    struct Case {
        const char* name;
        int32_t sensorType;
        StreamKind kind;
    };
    for (const Case& c : {Case{"color", 2, StreamKind::Color}, Case{"depth", 3, StreamKind::Depth},
                          Case{"ir", 1, StreamKind::Ir}, Case{"ir_l", 6, StreamKind::LeftIr},
                          Case{"ir_r", 7, StreamKind::RightIr}}) {
        EXPECT_EQ(protocol::streamKindNamed(c.name), c.kind) << c.name;
        EXPECT_EQ(protocol::streamKindOfSensor(c.sensorType), c.kind) << c.name;
        EXPECT_EQ(protocol::streamKindRow(c.kind).name, c.name);
    }
    for (const char* name : {"", "ir_left", "IR", "colour", "depth/"}) {
        EXPECT_FALSE(protocol::streamKindNamed(name).has_value()) << name;
    }
    for (int32_t type : {0, protocol::kSensorTypeAccel, protocol::kSensorTypeGyro, 8}) {
        EXPECT_FALSE(protocol::streamKindOfSensor(type).has_value()) << type;
    }
}

// Claim slots must be unique across rows. Two rows share a port exactly when they share a server
// slot, checked over every ordered pair including a row with itself.
TEST(StreamKindsTest, KindsOnOnePortShareTheirServerAndClaimApart) {
    std::set<uint8_t> claims;
    for (const protocol::StreamKindRow& a : protocol::kStreamKinds) {
        EXPECT_TRUE(claims.insert(a.claimSlot).second) << a.name;
        for (const protocol::StreamKindRow& b : protocol::kStreamKinds) {
            EXPECT_EQ(a.port == b.port, a.serverSlot == b.serverSlot) << a.name << " " << b.name;
        }
    }
    // Ir and LeftIr share a port, so the pair check also covers the shared case and not only
    // distinct ports.
    EXPECT_EQ(protocol::streamKindRow(StreamKind::Ir).port, protocol::streamKindRow(StreamKind::LeftIr).port);
}

TEST(StreamKindsTest, FormatSetsHoldTheirNamesOnly) {
    const protocol::FormatSet& depth = protocol::streamKindRow(StreamKind::Depth).formats;
    // contains matches whole names only. "y1" is a prefix of "y14" and "y16" yet is not held, and
    // mjpg and y10 are codecs that the depth set leaves out.
    for (const char* name : {"y8", "y14", "y16", "rle"}) EXPECT_TRUE(depth.contains(name)) << name;
    for (const char* name : {"", "h264", "mjpg", "y10", "y1"}) EXPECT_FALSE(depth.contains(name)) << name;
}
