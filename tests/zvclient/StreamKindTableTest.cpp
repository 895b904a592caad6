// The client's stream kinds: names and sensor types lead to the same row, and the default ports
// the receiver offers come from it.
#include "zvclient/StreamKindTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using zvclient::StreamKindRow;
using zvclient::StreamKindTable;

namespace {

TEST(StreamKindTable, RowsAreFoundByNameAndSensorType) {
    std::set<std::string> names;
    std::set<uint32_t> types;
    for (const StreamKindRow& row : StreamKindTable::rows()) {
        EXPECT_TRUE(names.insert(std::string(row.name)).second) << row.name;
        EXPECT_TRUE(types.insert(row.sensorType).second) << row.name;
        EXPECT_EQ(StreamKindTable::byName(row.name), &row);
        EXPECT_EQ(StreamKindTable::bySensorType(row.sensorType), &row);
        EXPECT_GT(row.defaultPort, 0) << row.name;
    }
    EXPECT_EQ(names, (std::set<std::string>{"color", "depth", "ir", "ir_l", "ir_r"}));
}

TEST(StreamKindTable, UnknownKinds) {
    EXPECT_EQ(StreamKindTable::byName(""), nullptr);
    EXPECT_EQ(StreamKindTable::byName("imu"), nullptr);
    EXPECT_EQ(StreamKindTable::bySensorType(4), nullptr) << "accelerometer: a high-frequency record, no stream";
    EXPECT_EQ(StreamKindTable::bySensorType(0), nullptr);
}

}  // namespace
