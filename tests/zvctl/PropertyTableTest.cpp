// zvctl's property names and types, read from the box's property catalogue.
#include "zvctl/PropertyTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "protocol/PropertyCatalogue.h"

using zvctl::PropertyTable;
using zvctl::PropertyType;

namespace {

TEST(PropertyTable, TypesAsTheBoxCarriesThem) {
    const struct {
        uint32_t id;
        PropertyType type;
    } cases[] = {
        {18, PropertyType::Bool},       {2004, PropertyType::Int},       {1044, PropertyType::Struct},
        {4041, PropertyType::Raw},      {97, PropertyType::Int},         // answered in front of the table
        {1067, PropertyType::Struct},   // its structured get is answered in front of the table
        {1043, PropertyType::Camera},   // passed to the camera
        {9999, PropertyType::Camera},
    };
    for (const auto& c : cases) EXPECT_EQ(PropertyTable::typeOf(c.id), c.type) << c.id;
}

TEST(PropertyTable, LookupByNumberOrName) {
    const struct {
        const char* text;
        std::optional<uint32_t> id;
    } cases[] = {
        {"2004", 2004u}, {"010", 10u}, {"capability", 97u}, {"led", 1044u}, {"depth-work-mode", 1043u},
        {"0x413", 1043u}, {"-1", std::nullopt}, {"", std::nullopt}, {"no-such-name", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PropertyTable::lookup(c.text), c.id) << c.text;
}

// A property named in the catalogue is one row there: zvctl lists it, finds it and names it.
TEST(PropertyTable, EveryCatalogueNameIsListedAndFound) {
    const std::string listing = PropertyTable::listing();
    for (const auto& rows : {protocol::PropertyCatalogue::rows(), protocol::PropertyCatalogue::namedOutsideTable()}) {
        for (const protocol::PropertyRow& row : rows) {
            if (row.name.empty()) {
                EXPECT_EQ(PropertyTable::nameOf(row.id), "") << row.id;
                continue;
            }
            EXPECT_EQ(PropertyTable::lookup(std::string(row.name)), row.id) << row.name;
            EXPECT_EQ(PropertyTable::nameOf(row.id), row.name);
            EXPECT_NE(listing.find("    " + std::string(row.name) + " "), std::string::npos) << row.name;
        }
    }
}

// The ids stand in one column, whatever the longest name.
TEST(PropertyTable, ListingColumnsLineUp) {
    std::istringstream lines(PropertyTable::listing());
    std::string line;
    size_t column = std::string::npos;
    int count = 0;
    while (std::getline(lines, line)) {
        const size_t name = line.find_first_not_of(' ');
        const size_t id = line.find_first_not_of(' ', line.find(' ', name));
        if (column == std::string::npos) column = id;
        EXPECT_EQ(id, column) << line;
        ++count;
    }
    EXPECT_GT(count, 10);
}

}  // namespace
