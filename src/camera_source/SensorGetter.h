// What a stream's live source looks up in the camera side on every new source: its sensor and
// the camera device.
#pragma once

#include <functional>
#include <memory>

#include "sensor/AbstractSensor.h"
#include "zv/ZvSdk.hpp"

using SensorGetter = std::function<std::shared_ptr<AbstractSensor>()>;
using DeviceGetter = std::function<std::shared_ptr<zv::Device>()>;
