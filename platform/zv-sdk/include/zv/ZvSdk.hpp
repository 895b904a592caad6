// Everything the program uses of the camera SDK.
#pragma once

#include "zv/Context.hpp"
#include "zv/Device.hpp"
#include "zv/Error.hpp"
#include "zv/Frame.hpp"
#include "zv/Sensor.hpp"
#include "zv/StreamProfile.hpp"
#include "zv/Version.hpp"
#include "zv/ZvTypes.h"
