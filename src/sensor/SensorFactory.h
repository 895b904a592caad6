// Creates sensor objects by sensor type from the creators the sensor classes register.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "sensor/AbstractSensor.h"
#include "zv/ZvSdk.hpp"

class SensorFactory {
public:
    using Creator = std::function<std::shared_ptr<AbstractSensor>(std::shared_ptr<zv::Device>)>;

    static SensorFactory& getInstance();

    // False, leaving the map unchanged, when the type already has a creator.
    bool registerCreator(ZVSensorType type, Creator creator);
    // A new sensor of this type, or empty (with "can't create %d") when none is registered.
    // SDK errors of the sensor's constructor propagate.
    std::shared_ptr<AbstractSensor> create(ZVSensorType type, std::shared_ptr<zv::Device> device);

private:
    SensorFactory() = default;

    // Filled during static initialisation, read-only afterwards.
    std::map<ZVSensorType, Creator> mCreators;
};
