// The simulated camera's properties: typed values with ranges and permissions, and structured records.
#include "sim/PropertyStore.h"

#include <cmath>
#include <string>

#include "sim/ErrorThrower.h"

namespace zv::sim {

namespace {

// Formats the id for error messages, such as "propertyId=116".
std::string idArg(int32_t id) { return "propertyId=" + std::to_string(id); }

// Every bit of need must be present in have; extra bits in have do not matter.
bool allows(ZVPermissionType have, ZVPermissionType need) { return (have & need) == need; }

// Booleans are stored as 0 or 1 with range 0..1 and step 1. The current value starts at the
// default.
PropertyStore::Value boolean(bool def) {
    const double d = def ? 1 : 0;
    return {PropertyStore::Kind::Bool, d, 0, 1, 1, d, ZV_PERMISSION_READ_WRITE};
}

// Integers are stored as doubles; the current value starts at the default and the permission is
// read-write.
PropertyStore::Value integer(double min, double max, double step, double def) {
    return {PropertyStore::Kind::Int, def, min, max, step, def, ZV_PERMISSION_READ_WRITE};
}

void defineBooleans(PropertyStore& store) {
    // 3 laser, 18 depth mirror, 112 color auto exposure; the others are switches of the depth
    // engine and the projector that the box resets or forwards unchanged.
    const std::pair<int32_t, bool> ids[] = {{3, true},     {13, false},   {14, false},   {15, false},  {18, false},
                                            {19, false},   {42, true},    {81, false},   {82, false},  {85, true},
                                            {91, false},   {112, true},   {114, false},  {115, false}, {2000, false},
                                            {2003, false}, {2016, false}, {2025, false}, {3004, true}, {3007, true},
                                            {3011, true},  {3012, true}};
    // define replaces any earlier entry, so a repeated id would keep its last definition.
    for (const auto& [id, def] : ids) {
        store.define(id, boolean(def));
    }
}

void defineIntegers(PropertyStore& store) {
    store.define(63, integer(0, 3, 1, 0));
    store.define(116, integer(1, 1000, 1, 100));
    store.define(117, integer(0, 100, 1, 50));
    store.define(118, integer(0, 255, 1, 64));
    store.define(207, integer(1, 30, 1, 30));  // the running frame rate of the IR sensors
    store.define(2001, integer(0, 16, 1, 0));
    store.define(2002, integer(0, 100, 1, 50));
    store.define(2004, integer(20, 30000, 1, 3000));  // exposure in microseconds, reset by the box
    store.define(2005, integer(1, 16, 1, 4));
    store.define(2006, integer(0, 1, 1, 0));
    // Eight ids, 2008 through 2015, share the range 0..1023 with default 512.
    for (int32_t id = 2008; id <= 2015; ++id) {
        store.define(id, integer(0, 1023, 1, 512));
    }
    store.define(2017, integer(0, 100, 1, 10));
    store.define(2018, integer(0, 100, 1, 90));
    store.define(2026, integer(0, 255, 1, 0));
    store.define(2027, integer(0, 255, 1, 0));
}

}  // namespace

// Calling this again resets every listed property to its default and every listed record to 32
// zero bytes, because define and defineRecord overwrite existing entries.
void PropertyStore::loadCameraDefaults() {
    PropertyStore& store = *this;
    defineBooleans(store);
    defineIntegers(store);
    store.define(2100, {Kind::Float, 1.0, 0.1, 10.0, 0.1, 1.0, ZV_PERMISSION_READ_WRITE});  // depth unit in mm
    store.define(2101, {Kind::Float, 25.0, 0.0, 100.0, 0.5, 25.0, ZV_PERMISSION_READ_WRITE});  // projector power %
    for (int32_t id : {1035, 1037, 1038, 1041}) {
        store.defineRecord(id, std::vector<uint8_t>(32, 0), ZV_PERMISSION_READ_WRITE);
    }
}

// Replaces the whole entry, current value included.
void PropertyStore::define(int32_t id, Value value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_[id] = value;
}

void PropertyStore::defineRecord(int32_t id, std::vector<uint8_t> bytes, ZVPermissionType permission) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_[id] = Record{std::move(bytes), permission};
}

// Values are searched before records. An id in neither is reported as unsupported by returning
// false, not by throwing.
bool PropertyStore::supports(int32_t id, ZVPermissionType permission) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = values_.find(id); it != values_.end()) {
        return allows(it->second.permission, permission);
    }
    if (auto it = records_.find(id); it != records_.end()) {
        return allows(it->second.permission, permission);
    }
    return false;
}

// The caller must already hold mutex_. A missing id, a different kind and a lacking permission all
// take the same unsupported path.
const PropertyStore::Value& PropertyStore::find(int32_t id, Kind kind, ZVPermissionType need,
                                                const char* function) const {
    auto it = values_.find(id);
    if (it == values_.end() || it->second.kind != kind || !allows(it->second.permission, need)) {
        ErrorThrower::unsupported(function, idArg(id));
    }
    return it->second;
}

double PropertyStore::get(int32_t id, Kind kind, const char* function) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return find(id, kind, ZV_PERMISSION_READ, function).cur;
}

void PropertyStore::set(int32_t id, Kind kind, double value, const char* function) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Value& v = find(id, kind, ZV_PERMISSION_WRITE, function);
    // Only finiteness and the inclusive min..max bounds are checked. For id 116, 1 and 1000 pass,
    // while 0, 1001 and NaN are rejected.
    if (!std::isfinite(value) || value < v.min || value > v.max) {
        ErrorThrower::invalid(function, idArg(id) + ", value=" + std::to_string(value), "value out of range");
    }
    // The entry is written through values_ because find returns a const reference; the id exists,
    // so no new entry is created.
    values_[id].cur = value;
}

// Returns a copy, so the caller can read bounds, step and default without the lock.
PropertyStore::Value PropertyStore::range(int32_t id, Kind kind, const char* function) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return find(id, kind, ZV_PERMISSION_READ, function);
}

std::vector<uint8_t> PropertyStore::record(int32_t id, const char* function) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(id);
    if (it == records_.end() || !allows(it->second.permission, ZV_PERMISSION_READ)) {
        ErrorThrower::unsupported(function, idArg(id));
    }
    return it->second.bytes;
}

void PropertyStore::setRecord(int32_t id, const uint8_t* data, uint32_t size, const char* function) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(id);
    if (it == records_.end() || !allows(it->second.permission, ZV_PERMISSION_WRITE)) {
        ErrorThrower::unsupported(function, idArg(id));
    }
    // Null data with size 0 empties the record. Any size up to kMaxRecordSize is accepted, so a
    // record can change length from its initial 32 bytes.
    if ((data == nullptr && size > 0) || size > kMaxRecordSize) {
        ErrorThrower::invalid(function, idArg(id) + ", size=" + std::to_string(size), "bad record size");
    }
    it->second.bytes.assign(data, data + size);
}

}  // namespace zv::sim
