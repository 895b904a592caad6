// The simulated camera's properties: typed values with ranges and permissions, and structured records.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "zv/ZvTypes.h"

namespace zv::sim {

class PropertyStore {
public:
    enum class Kind { Bool, Int, Float };

    struct Value {
        Kind kind;
        double cur;
        double min;
        double max;
        double step;
        double def;
        ZVPermissionType permission;
    };

    // Loads the property set of a normal camera (bootloader cameras keep an empty store).
    void loadCameraDefaults();

    void define(int32_t id, Value value);
    void defineRecord(int32_t id, std::vector<uint8_t> bytes, ZVPermissionType permission);
    bool supports(int32_t id, ZVPermissionType permission) const;

    // Throw zv::Error: unknown id or wrong kind or missing permission (8), out of range (3).
    double get(int32_t id, Kind kind, const char* function) const;
    void set(int32_t id, Kind kind, double value, const char* function);
    Value range(int32_t id, Kind kind, const char* function) const;
    std::vector<uint8_t> record(int32_t id, const char* function) const;
    void setRecord(int32_t id, const uint8_t* data, uint32_t size, const char* function);

    static constexpr uint32_t kMaxRecordSize = 1024;

private:
    const Value& find(int32_t id, Kind kind, ZVPermissionType need, const char* function) const;

    struct Record {
        std::vector<uint8_t> bytes;
        ZVPermissionType permission;
    };

    mutable std::mutex mutex_;
    std::map<int32_t, Value> values_;     // guarded by mutex_
    std::map<int32_t, Record> records_;  // guarded by mutex_
};

}  // namespace zv::sim
