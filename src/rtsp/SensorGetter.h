// Looks up the camera device manager's current sensor of one stream kind on every call.
#pragma once

#include <functional>
#include <memory>

#include "sensor/AbstractSensor.h"

using SensorGetter = std::function<std::shared_ptr<AbstractSensor>()>;
