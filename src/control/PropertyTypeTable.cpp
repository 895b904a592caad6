// Which property ids the box handles through the property handler, and their data types.
#include "control/PropertyTypeTable.h"

#include <algorithm>
#include <array>
#include <utility>

namespace control {

namespace {

using Entry = std::pair<uint32_t, ZVPropertyDataType>;

constexpr ZVPropertyDataType B = ZV_PROPERTY_TYPE_BOOL;
constexpr ZVPropertyDataType I = ZV_PROPERTY_TYPE_INT;
constexpr ZVPropertyDataType S = ZV_PROPERTY_TYPE_STRUCT;
constexpr ZVPropertyDataType R = ZV_PROPERTY_TYPE_RAW_DATA;

// Sorted by id for the binary search below.
constexpr std::array<Entry, 62> kTable{{
    {13, B},   {14, B},   {15, B},   {18, B},   {19, B},   {42, B},   {63, I},   {81, B},   {82, B},
    {85, B},   {89, B},   {91, B},   {111, I},  {112, B},  {114, B},  {115, B},  {116, I},  {117, I},
    {118, I},  {131, B},  {145, B},  {146, B},  {147, B},  {197, I},  {198, I},  {200, B},  {1000, S},
    {1006, S}, {1035, S}, {1037, S}, {1038, S}, {1041, S}, {1044, S}, {1054, S}, {1066, S}, {1067, I},
    {2000, B}, {2001, I}, {2002, I}, {2003, B}, {2004, I}, {2005, I}, {2006, I}, {2008, I}, {2009, I},
    {2010, I}, {2011, I}, {2012, I}, {2013, I}, {2014, I}, {2015, I}, {2016, B}, {2017, I}, {2018, I},
    {2025, B}, {2026, I}, {2027, I}, {3004, B}, {4033, R}, {4039, R}, {4041, R}, {4043, R},
}};

static_assert(std::is_sorted(kTable.begin(), kTable.end(),
                             [](const Entry& a, const Entry& b) { return a.first < b.first; }));

}  // namespace

std::optional<ZVPropertyDataType> PropertyTypeTable::lookup(uint32_t id) {
    auto it = std::lower_bound(kTable.begin(), kTable.end(), id,
                               [](const Entry& entry, uint32_t key) { return entry.first < key; });
    if (it == kTable.end() || it->first != id) {
        return std::nullopt;
    }
    return it->second;
}

size_t PropertyTypeTable::size() { return kTable.size(); }

}  // namespace control
