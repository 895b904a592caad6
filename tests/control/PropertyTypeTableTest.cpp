// The property table: every id with its data type, and ids that are not in it.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "control/PropertyTypeTable.h"

using control::PropertyTypeTable;

// Each id must look up to its listed type. The lists hold 24 boolean, 25 integer, 9 structured and
// 4 raw-data ids.
TEST(PropertyTypeTableTest, HoldsTheIdsOfEachType) {
    const std::map<ZVPropertyDataType, std::vector<uint32_t>> expected = {
        {ZV_PROPERTY_TYPE_BOOL, {13, 14, 15, 18, 19, 42, 81, 82, 85, 89, 91, 112, 114, 115, 131, 145, 146, 147, 200,
                                 2000, 2003, 2016, 2025, 3004}},
        {ZV_PROPERTY_TYPE_INT, {63, 111, 116, 117, 118, 197, 198, 1067, 2001, 2002, 2004, 2005, 2006, 2008, 2009,
                                2010, 2011, 2012, 2013, 2014, 2015, 2017, 2018, 2026, 2027}},
        {ZV_PROPERTY_TYPE_STRUCT, {1000, 1006, 1035, 1037, 1038, 1041, 1044, 1054, 1066}},
        {ZV_PROPERTY_TYPE_RAW_DATA, {4033, 4039, 4041, 4043}},
    };
    size_t total = 0;
    for (const auto& [type, ids] : expected) {
        for (uint32_t id : ids) {
            EXPECT_EQ(PropertyTypeTable::lookup(id), type) << "id " << id;
        }
        total += ids.size();
    }
    EXPECT_EQ(total, 62u);
    // Matching the table's size to the 62 ids found shows the table holds no entries beyond these.
    EXPECT_EQ(PropertyTypeTable::size(), total);
}

TEST(PropertyTypeTableTest, OtherIdsAreNotInTheTable) {
    // Covers both ends of the 32-bit range and gaps next to listed ids, such as 1043 between 1041
    // and 1044, and 4036 between 4033 and 4039.
    for (uint32_t id : {0u, 1u, 3u, 97u, 1043u, 2100u, 4036u, 6000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(PropertyTypeTable::lookup(id).has_value()) << "id " << id;
    }
}
