// The property catalogue: found by id and by name, names unique, and what the box serves itself.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/PropertyCatalogue.h"

using protocol::DataType;
using protocol::PropertyCatalogue;
using protocol::ServedBy;

// Pointer equality shows that find(id) returns this very row, so no earlier row shares its id.
// Rows with an empty name skip the name checks because findByName("") is expected to find nothing.
TEST(PropertyCatalogueTest, EveryRowIsFoundByIdAndEveryNameOnce) {
    std::set<std::string> names;
    for (const protocol::PropertyRow& row : PropertyCatalogue::rows()) {
        ASSERT_EQ(PropertyCatalogue::find(row.id), &row) << row.id;
        if (!row.name.empty()) {
            EXPECT_TRUE(names.insert(std::string(row.name)).second) << row.name;
            EXPECT_EQ(PropertyCatalogue::findByName(row.name), &row) << row.name;
        }
        // Every row is checked, so no DataType::Float row may exist anywhere in the table.
        EXPECT_NE(row.type, DataType::Float) << "no id of the table is a float";
    }
    // Id 97 must be absent from the table even though the message says it is answered elsewhere.
    EXPECT_EQ(PropertyCatalogue::find(97), nullptr) << "answered in front of the table";
    EXPECT_EQ(PropertyCatalogue::find(2100), nullptr);
    EXPECT_EQ(PropertyCatalogue::findByName(""), nullptr);
    EXPECT_EQ(PropertyCatalogue::findByName("no-such-name"), nullptr);
}

// The properties named by constants must be served by the box with the listed types, while ids
// 2004 and 18 are served by the camera. ASSERT_NE stops the test before a missing row is
// dereferenced.
TEST(PropertyCatalogueTest, TheBoxServesItsOwnProperties) {
    struct Case {
        uint32_t id;
        DataType type;
        ServedBy servedBy;
    };
    for (const Case& c : {Case{protocol::kPropKeyFlag, DataType::Bool, ServedBy::Box},
                          Case{protocol::kPropFrameTest, DataType::Bool, ServedBy::Box},
                          Case{protocol::kPropUpgradeStatus, DataType::Struct, ServedBy::Box},
                          Case{protocol::kPropLedControl, DataType::Struct, ServedBy::Box},
                          Case{protocol::kPropLinkState, DataType::Int, ServedBy::Box},
                          Case{protocol::kPropDeviceInfo, DataType::Raw, ServedBy::Box},
                          Case{2004, DataType::Int, ServedBy::Camera}, Case{18, DataType::Bool, ServedBy::Camera}}) {
        const protocol::PropertyRow* row = PropertyCatalogue::find(c.id);
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_EQ(row->type, c.type) << c.id;
        EXPECT_EQ(row->servedBy, c.servedBy) << c.id;
    }
}
