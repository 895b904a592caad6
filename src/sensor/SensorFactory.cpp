// Sensor creation by type.
#include "sensor/SensorFactory.h"

#include "common/Log.h"

// Built on first use, so creators registered during static initialisation in any translation unit
// find it ready.
SensorFactory& SensorFactory::getInstance() {
    static SensorFactory instance;
    return instance;
}

bool SensorFactory::registerCreator(ZVSensorType type, Creator creator) {
    // emplace never overwrites: a duplicate type returns false and keeps the first creator.
    return mCreators.emplace(type, std::move(creator)).second;
}

std::shared_ptr<AbstractSensor> SensorFactory::create(ZVSensorType type, std::shared_ptr<zv::Device> device) {
    const auto it = mCreators.find(type);
    if (it == mCreators.end()) {
        Log::outf("can't create %d\n", static_cast<int>(type));
        return nullptr;
    }
    // The creator gets its own copy of the device pointer.
    return it->second(device);
}
